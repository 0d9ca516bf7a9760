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
// channel is bounded there, by VdiCommon::c_recvHoldPackets and
// c_recvHoldBytes; its owner's queues are bounded and drain only as the
// application reads.)
//
// Progress: a packet handed on while not paused, whatever the session
// transport passes on to its owner while paused, and the end of a pause.
// That is what moves towards the local application, at the application's
// pace, not what leaves the driver.
//
// The wait mark, c_recvWaitPackets packets or c_recvWaitBytes bytes: a host
// thread that brings a packet while the count is above it waits in the
// driver, with the driver's lock released, until the count is below it again
// (DriverCore.h), for c_recvHeldLongest at most at a time. That is the only
// back-pressure the host's channel offers: the host stops reading the
// desktop's stream (but for a packet now and then), and the desktop's writes
// wait.
// So a desktop that sends faster than the local application reads is slowed
// down to the application's pace, for as long as the application reads at
// all, and the client holds no more than the mark (plus the session
// transport's hold and its owner's queues). The wait lasts while there is
// progress: once there has been none for c_recvReadNothingLimit (the
// application reads nothing at all, or the client's thread is stuck), the
// host thread goes on without waiting, and the count may grow to the bound;
// as soon as there is progress again, host threads wait again.
//
// The bound: c_recvBacklogPackets packets or c_recvBacklogBytes bytes, which
// only an application that reads nothing for the limit and more reaches: 48
// MiB is some seconds of the desktop's fastest stream, two of the largest
// messages a byte-stream server joins (17 MiB each) with room, and 32,768
// packets of 1600 bytes are about as much. Each packet costs its bytes and
// about 150 bytes of bookkeeping, so the whole backlog stays under 60 MB.
// Below the bound every packet is handed on, once and in order. The packet
// that would pass it is dropped, and so is everything after it until the
// client's thread has reset the session: the posted packets not run yet,
// the host's further packets, and what the session transport holds. The
// desktop side then sees its session end, as for any transport error.
//
// Threads. Arrived runs on the host's threads under the driver's lock, which
// orders every post; Taken, Pause and PassedOn run on the transport's
// thread, and EndOverflow there under the driver's lock. What crosses:
//  - the count of packets and bytes, one atomic each: only Arrived adds (one
//    host thread at a time, under the lock), only the transport's thread
//    subtracts, so a count Arrived reads can only have shrunk when it adds;
//  - the overflow flag: set by Arrived, cleared by EndOverflow (both under
//    the lock), read by Taken without the lock. The reset message is posted
//    after the flag is set, so every packet posted before the overflow runs
//    before it and sees the flag: none of them is handed on;
//  - the time of the last progress, one atomic, written by the transport's
//    thread after the count has shrunk, read by waiting host threads.
//    Counts change with sequentially consistent operations, so a waiter that
//    announces itself before it reads the count and a subtraction that
//    reads the announcement after it changes the count cannot both miss
//    each other.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace VMware::Client
{
    inline constexpr std::size_t c_recvBacklogPackets = 32 * 1024;
    inline constexpr std::size_t c_recvBacklogBytes = 48 * 1024 * 1024;
    inline constexpr std::size_t c_recvWaitPackets = c_recvBacklogPackets / 8;
    inline constexpr std::size_t c_recvWaitBytes = c_recvBacklogBytes / 8;
    // How long the host is held back while nothing moves towards the local
    // application. Longer than the pauses of an application that still reads
    // (a message every few seconds keeps it held back), and shorter than the
    // session's response time-out (8 s): while the host is held back, the
    // desktop's answers to the session's pings wait behind its data, so a
    // longer hold would end the session for a missing answer instead of
    // letting the bound deal with an application that reads nothing.
    inline constexpr std::chrono::milliseconds c_recvReadNothingLimit{5000};
    // The longest a host thread is held at a time. The host cannot be held
    // between the session's packets only, and the session transport ends a
    // session whose packet in progress gets no further piece for 1.2 s (its
    // fragment time-out); so a held host lets one packet through this often,
    // which keeps a packet in progress alive. What it lets through counts
    // towards the bound, and the application's reading gives it back.
    inline constexpr std::chrono::milliseconds c_recvHeldLongest{300};

    class RecvBacklog
    {
    public:
        using Clock = std::chrono::steady_clock;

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

        explicit RecvBacklog(Figures bound = {c_recvBacklogPackets, c_recvBacklogBytes},
                             Figures waitMark = {c_recvWaitPackets, c_recvWaitBytes})
            : m_bound(bound), m_waitMark(waitMark)
        {
        }

        const Figures& Bound() const { return m_bound; }

        // Any thread: whether a host thread should wait before it brings more.
        bool AboveWaitMark() const;
        // Any thread: when there was progress last (at first: the backlog's making).
        Clock::time_point LastProgress() const { return Clock::time_point(Clock::duration(m_lastProgress.load())); }

        // Host thread, under the driver's lock: a packet of `bytes` came.
        Arrival Arrived(std::size_t bytes);

        // The transport's thread: a posted packet's turn. True: hand it on.
        bool Taken(std::size_t bytes);

        // The transport's thread: the session transport paused its channel,
        // or reads on.
        void Pause(bool paused);

        // The transport's thread: the session transport passed something on
        // to its owner, and with it what the first `packets` packets handed
        // on since the pause (and not reported yet) brought.
        void PassedOn(std::size_t packets);

        // The transport's thread, under the driver's lock, at the reset
        // message: what was dropped (the packets the session transport holds
        // since the pause included); packets are posted again from now on.
        Figures EndOverflow();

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
