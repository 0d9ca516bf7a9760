#pragma once
// DesktopPeer::ResumableWrite: one packet's bytes on their way into a channel
// that never blocks (a non-blocking socket, xrdp's channel library), for a
// channel handle whose Write must not wait. What the channel takes now goes;
// the rest waits for the channel server's next try of the same packet, which
// it makes at its next tick with nothing passing it (a write answered
// "TryLater"). A handle that waited in Write instead would stop its own
// thread's reads as well, so that the host's packets sat unread past the
// session's fragment time-out.
//
// Owned by one channel handle; used on the channel server's poller thread.
//
//     SendDataRes Write(const Utils::ByteArray& packet)
//     {
//         if (!m_write.InProgress()) m_write.Start(BytesOf(packet));
//         return m_write.Continue(writeSome);
//     }

#include "VdiCommon/SendDataRes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace DesktopPeer
{
    class ResumableWrite
    {
    public:
        // Writes up to `size` bytes from `data` without waiting: how many the
        // channel took (0 when it has no room now), or nothing when the
        // channel failed.
        using WriteSomeFn = std::function<std::optional<std::size_t>(const std::uint8_t* data, std::size_t size)>;

        // Whether a packet is partly written: the next Write is its retry.
        bool InProgress() const { return !m_bytes.empty(); }

        void Start(std::vector<std::uint8_t> bytes);

        // Ok once the channel has taken the whole packet, TryLater while part
        // of it waits, Failed when the channel failed (the packet is given up).
        VdiCommon::SendDataRes Continue(const WriteSomeFn& writeSome);

    private:
        std::vector<std::uint8_t> m_bytes;
        std::size_t m_written = 0;
    };
}
