/*
 * Turns messages into length-prefixed frames and cuts a byte stream back into messages. A frame is
 * the length in four bytes, highest first, followed by the message. The reader keeps a partly
 * received header or body between calls, so the stream may be split at any byte. Both directions
 * refuse a length of 0 or above kMaxMessage.
 */
#include "ChannelWire.h"

#include <algorithm>
#include <stdexcept>

namespace ChannelWire
{
    void AppendFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> message)
    {
        const std::size_t size = message.size();
        // Checked before anything is written, so a refused message leaves the frames already in
        // `out` as they were.
        if (size == 0 || size > kMaxMessage)
            throw std::invalid_argument("channel wire: message of " + std::to_string(size)
                                        + " bytes is outside 1.." + std::to_string(kMaxMessage));
        out.reserve(out.size() + kHeaderSize + size);
        // A size of 300 is written as 00 00 01 2C.
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(size >> shift));
        out.insert(out.end(), message.begin(), message.end());
    }

    std::vector<std::uint8_t> Frame(std::span<const std::uint8_t> message)
    {
        std::vector<std::uint8_t> out;
        AppendFrame(out, message);
        return out;
    }

    bool Reader::Feed(std::span<const std::uint8_t> bytes, const MessageSink& sink)
    {
        while (!Broken() && !bytes.empty())
        {
            if (m_header.size() < kHeaderSize)
            {
                const std::size_t take = std::min(kHeaderSize - m_header.size(), bytes.size());
                m_header.insert(m_header.end(), bytes.begin(), bytes.begin() + take);
                bytes = bytes.subspan(take);
                if (m_header.size() < kHeaderSize)
                    break;
                std::uint32_t length = 0;
                for (const std::uint8_t byte : m_header)
                    length = (length << 8) | byte;
                // Tested before the reserve below, so a bad length never decides how much memory
                // is taken.
                if (length == 0 || length > kMaxMessage)
                {
                    m_error = "channel wire: frame length " + std::to_string(length)
                              + " is outside 1.." + std::to_string(kMaxMessage);
                    m_header.clear();
                    return false;
                }
                m_expected = length;
                m_body.reserve(m_expected);
            }
            // Takes no more than this frame still lacks: with 100 of 300 bytes stored and 250
            // arriving, 200 complete the message and 50 start the next header.
            const std::size_t take = std::min(m_expected - m_body.size(), bytes.size());
            m_body.insert(m_body.end(), bytes.begin(), bytes.begin() + take);
            bytes = bytes.subspan(take);
            if (m_body.size() == m_expected)
            {
                // Reset before delivering: the sink may throw, and the next
                // frame must start clean either way.
                std::vector<std::uint8_t> message;
                message.swap(m_body);
                m_header.clear();
                m_expected = 0;
                sink(message);
            }
        }
        return !Broken();
    }
}
