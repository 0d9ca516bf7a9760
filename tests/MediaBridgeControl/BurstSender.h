#pragma once
// MbcContract::BurstSender: the owner side of a burst through a byte
// transport that keeps IMbcTransp rule 10. It sends numbered messages
// (MbcContract::Message) while the transport has room, stops when it has
// none and goes on at OnSendRoom; it records whether the transport ever held
// it back. MbcContract::StreamCheck checks that the bytes a reader gets are
// exactly the burst's, in order, whatever chunks they come in.
//
// A BurstSender lives on the transport's thread: Start and the fields are
// used there only (read them through ThreadHost::Run). Hook it to the
// owner's OnSendRoom with `recorder.onSendRoom = [&] { burst.Pump(); }`.

#include "MediaBridgeControl/MbcTranspContract.h"

#include <cstddef>
#include <cstdint>

namespace MbcContract
{
    struct Burst
    {
        int count = 0;
        std::size_t size = 0;
        std::uint64_t TotalBytes() const { return static_cast<std::uint64_t>(count) * size; }
    };

    class BurstSender
    {
    public:
        BurstSender(MediaBridgeControl::IMbcTransp& transp, const Burst& burst) : m_transp(transp), m_burst(burst) {}

        void Pump()
        {
            while (sent < m_burst.count && m_transp.HasSendRoom())
            {
                m_transp.SendData(Message(m_burst.size, sent));
                ++sent;
                sentBytes += m_burst.size;
            }
            if (sent < m_burst.count) heldBack = true;
        }
        bool Done() const { return sent == m_burst.count; }

        int sent = 0;
        std::uint64_t sentBytes = 0;
        bool heldBack = false;

    private:
        MediaBridgeControl::IMbcTransp& m_transp;
        const Burst m_burst;
    };

    // Any thread, one reader.
    class StreamCheck
    {
    public:
        explicit StreamCheck(const Burst& burst) : m_burst(burst) {}

        // False at the first byte that differs from the burst's, or beyond it.
        bool Add(const Platform::byte* data, std::size_t size)
        {
            for (std::size_t i = 0; i < size; ++i)
            {
                if (m_received >= m_burst.TotalBytes()) return false;
                const std::uint64_t index = m_received / m_burst.size;
                const std::uint64_t offset = m_received % m_burst.size;
                const auto expected = static_cast<Platform::byte>((offset * 7 + index * 13) & 0xFF);
                if (data[i] != expected) return false;
                ++m_received;
            }
            return true;
        }
        std::uint64_t Received() const { return m_received; }
        bool Complete() const { return m_received == m_burst.TotalBytes(); }

    private:
        const Burst m_burst;
        std::uint64_t m_received = 0;
    };
}
