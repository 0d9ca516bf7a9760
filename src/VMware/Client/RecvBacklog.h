#pragma once
// VMware::Client::RecvBacklog: the bound on what the client holds of the
// desktop's data. The host's channel cannot be paused: the host calls the
// driver with every packet the desktop writes, whatever the client does with
// them, and the session protocol acknowledges no data. So while the local
// application does not read, the desktop's packets pile up in two places: the
// driver's posted messages that the client's thread has not run yet (it is
// behind), and, once the session transport paused its channel
// (ILowLevelTransport rule 11), the data that transport holds for its owner.
// The backlog counts both: a packet counts from its post until the client's
// thread hands it on while not paused; one handed on while paused counts
// until the pause ends. (What the session transport held before it paused
// the channel is bounded there, by VdiCommon::c_recvHoldPackets and
// c_recvHoldBytes.)
//
// The bound: c_recvBacklogPackets packets or c_recvBacklogBytes bytes. A
// local application that reads at all keeps the bridge's own holds (the
// WebSocket's 64 unsent texts, the session transport's hold) from filling,
// and then nothing reaches this count but the few packets the client's
// thread is behind by. The count grows only while the application reads
// nothing at all and the desktop keeps sending: 48 MiB is some seconds of
// the desktop's fastest stream, two of the largest messages a byte-stream
// server joins (17 MiB each) with room, and 32,768 packets of 1600 bytes are
// about as much. Each packet costs its bytes and about 150 bytes of
// bookkeeping, so the whole backlog stays under 60 MB.
//
// Below the bound every packet is handed on, once and in order. The packet
// that would pass it is dropped, and so is everything after it until the
// client's thread has reset the session: the posted packets not run yet,
// the host's further packets, and what the session transport holds. The
// desktop side then sees its session end, as for any transport error.
//
// Threads. Arrived runs on the host's threads under the driver's lock, which
// orders every post; Taken and Pause run on the transport's thread, and
// EndOverflow there under the driver's lock. What crosses:
//  - the count of packets and bytes, one atomic each: only Arrived adds (one
//    host thread at a time, under the lock), only the transport's thread
//    subtracts, so a count Arrived reads can only have shrunk when it adds;
//  - the overflow flag: set by Arrived, cleared by EndOverflow (both under
//    the lock), read by Taken without the lock. The reset message is posted
//    after the flag is set, so every packet posted before the overflow runs
//    before it and sees the flag: none of them is handed on.

#include <atomic>
#include <cstddef>

namespace VMware::Client
{
    inline constexpr std::size_t c_recvBacklogPackets = 32 * 1024;
    inline constexpr std::size_t c_recvBacklogBytes = 48 * 1024 * 1024;

    class RecvBacklog
    {
    public:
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

        explicit RecvBacklog(Figures bound = {c_recvBacklogPackets, c_recvBacklogBytes}) : m_bound(bound) {}

        const Figures& Bound() const { return m_bound; }

        // Host thread, under the driver's lock: a packet of `bytes` came.
        Arrival Arrived(std::size_t bytes);

        // The transport's thread: a posted packet's turn. True: hand it on.
        bool Taken(std::size_t bytes);

        // The transport's thread: the session transport paused its channel,
        // or reads on.
        void Pause(bool paused);

        // The transport's thread, under the driver's lock, at the reset
        // message: what was dropped (the packets the session transport holds
        // since the pause included); packets are posted again from now on.
        Figures EndOverflow();

    private:
        void Subtract(std::size_t packets, std::size_t bytes);

        const Figures m_bound;
        std::atomic<std::size_t> m_packets{0};
        std::atomic<std::size_t> m_bytes{0};
        std::atomic<bool> m_overflow{false};
        // Under the driver's lock: what the host brought since the overflow.
        Figures m_refused;
        // The transport's thread only.
        bool m_paused = false;
        Figures m_handedWhilePaused;
        Figures m_droppedPosted;
    };
}
