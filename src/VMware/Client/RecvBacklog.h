#pragma once
// VMware::Client::RecvBacklog: the count of what the client holds of the
// desktop's data, its wait mark, its bound, and when the client's reading
// last moved. The host's channel cannot be paused: the host calls the driver
// with every packet the desktop writes, whatever the client does with them,
// and the session protocol acknowledges no data. So while the local
// application reads more slowly than the desktop writes (or the client's
// thread is behind), the desktop's packets pile up in two places: the
// driver's posted messages that the client's thread has not run yet, and,
// once the session transport paused its channel (ILowLevelTransport rule
// 11), what that transport holds for its owner. The backlog counts both: a
// packet counts from its post until the client's thread hands it on while
// not paused; one handed on while paused counts until the session transport
// reports it passed on to its owner (RecvPassedOn, the earliest first) or
// the pause ends. (What the session transport held before it paused the
// channel is bounded there, by VdiCommon::RoadBounds::c_recvHold; its
// owner's queues are bounded and drain only as the application reads.)
//
// Progress: a packet handed on while not paused, whatever the session
// transport passes on to its owner while paused, and the end of a pause.
// That is what moves towards the local application, at the application's
// pace, not what leaves the driver.
//
// The wait mark (RoadBounds::c_recvWait): a host thread that brings a packet
// while the count is above it waits in the driver until the count is below
// it again (DriverCore.h), for RoadBounds::c_recvHeldLongest at most at a
// time. That is the only back-pressure the host's channel offers: the host
// stops reading the desktop's stream (but for a packet now and then), and
// the desktop's writes wait. So a desktop that sends faster than the local
// application reads is slowed down to the application's pace, for as long
// as the application reads at all. The wait lasts while there is progress:
// once there has been none for RoadBounds::c_recvReadNothingLimit, the host
// thread goes on without waiting, and the count may grow to the bound; as
// soon as there is progress again, host threads wait again.
//
// The bound (RoadBounds::c_recvBacklog), which only an application that
// reads nothing for the limit and more reaches. Below it every packet is
// handed on, once and in order. The packet that would pass it is dropped,
// and so is everything after it until the client's thread has reset the
// session: the posted packets not run yet, the host's further packets, and
// what the session transport holds. The desktop side then sees its session
// end, as for any transport error.
//
// Owned by the driver's low-level transport. Threads: Arrived runs on the
// host's threads, one at a time, in the order of the posts it answers;
// Taken, Pause and PassedOn run on the transport's thread, and EndOverflow
// there, in the order of Arrived's calls; AboveWaitMark and LastProgress on
// any thread. Arrived and EndOverflow run under the driver's lock and take
// it held (DriverLock); a lock not held is the fatal assert
// "lock.owns_lock()".
//
// Usage (the driver):
//   host thread:      if (backlog.Arrived(lock, size) == Arrival::Post) post(packet);
//   client's thread:  if (backlog.Taken(packet.Size())) events.OnDataRecv(packet);

#include "VdiCommon/RoadBounds.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace VMware::Client
{
    class RecvBacklog
    {
    public:
        using Clock = std::chrono::steady_clock;
        // The driver's lock, held by the caller of the calls that need it.
        using DriverLock = std::unique_lock<std::mutex>;

        struct Figures
        {
            std::size_t packets = 0;
            std::size_t bytes = 0;
        };

        enum class Arrival
        {
            Post,      // post the packet
            Drop,      // the session is being reset: drop it
            Overflow,  // it passed the bound: drop it and post the reset
        };

        explicit RecvBacklog(
            Figures bound = {VdiCommon::RoadBounds::c_recvBacklog.items, VdiCommon::RoadBounds::c_recvBacklog.bytes},
            Figures waitMark = {VdiCommon::RoadBounds::c_recvWait.items, VdiCommon::RoadBounds::c_recvWait.bytes})
            : m_bound(bound), m_waitMark(waitMark)
        {
        }

        const Figures& Bound() const { return m_bound; }

        // Any thread: whether a host thread should wait before it brings more.
        bool AboveWaitMark() const;
        // Any thread: when there was progress last (at first: the backlog's making).
        Clock::time_point LastProgress() const { return Clock::time_point(Clock::duration(m_lastProgress.load())); }

        // Host thread: a packet of `bytes` came.
        Arrival Arrived(const DriverLock& lock, std::size_t bytes);

        // The transport's thread: a posted packet's turn. True: hand it on.
        bool Taken(std::size_t bytes);

        // The transport's thread: the session transport paused its channel,
        // or reads on.
        void Pause(bool paused);

        // The transport's thread: the session transport passed something on
        // to its owner, and with it what the first `packets` packets handed
        // on since the pause (and not reported yet) brought.
        void PassedOn(std::size_t packets);

        // The transport's thread, at the reset message: what was dropped
        // (the packets the session transport holds since the pause
        // included); packets are posted again from now on.
        Figures EndOverflow(const DriverLock& lock);

    private:
        void Subtract(const Figures& figures);
        void Progressed();
        // Ends the count of the first `packets` handed on while paused.
        Figures ReleasePaused(std::size_t packets);

        const Figures m_bound;
        const Figures m_waitMark;
        std::atomic<std::size_t> m_packets{0};
        std::atomic<std::size_t> m_bytes{0};
        std::atomic<bool> m_overflow{false};
        std::atomic<Clock::rep> m_lastProgress{Clock::now().time_since_epoch().count()};
        // Under the driver's lock: what the host brought since the overflow.
        Figures m_refused;
        // The transport's thread only.
        bool m_paused = false;
        std::deque<std::size_t> m_handedWhilePaused;  // their sizes, in order
        Figures m_droppedPosted;
    };
}
