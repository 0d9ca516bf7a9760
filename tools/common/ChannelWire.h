#pragma once
// ChannelWire: the framing of channel messages on the TCP stream between the
// two stand-in programs, the remote-desktop client (vc-host) and the desktop
// side (desktop-peer). Each message is a 4-byte big-endian length, 1..1600,
// followed by that many bytes. The framing exists only between the two
// stand-ins; the product never speaks it.
//
// Encoding is a pure function. A Reader is owned by whoever reads one stream
// and is used from one thread at a time; it holds no more than one frame.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace ChannelWire
{
    // The largest message: one chunk of the virtual channel.
    inline constexpr std::size_t kMaxMessage = 1600;
    inline constexpr std::size_t kHeaderSize = 4;

    // Appends the frame of `message` to `out`. A message of 0 bytes or of more
    // than kMaxMessage is refused with std::invalid_argument and `out` is left
    // unchanged.
    void AppendFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> message);

    // The frame of `message` alone (same refusals as AppendFrame).
    std::vector<std::uint8_t> Frame(std::span<const std::uint8_t> message);

    // Splits a byte stream, delivered in pieces of any size, back into
    // messages. A length of 0 or above kMaxMessage breaks the stream: Feed
    // reports it once, returns false from then on and delivers nothing more.
    class Reader
    {
    public:
        using MessageSink = std::function<void(std::span<const std::uint8_t>)>;

        // Delivers every message that `bytes` completes, in order, to `sink`
        // (the span is valid during the call only). False once the stream is
        // broken; Error() then says why.
        bool Feed(std::span<const std::uint8_t> bytes, const MessageSink& sink);

        bool Broken() const { return !m_error.empty(); }
        const std::string& Error() const { return m_error; }

        // Bytes of an unfinished frame that are held (0 between frames).
        std::size_t Pending() const { return m_header.size() + m_body.size(); }

    private:
        std::vector<std::uint8_t> m_header;
        std::vector<std::uint8_t> m_body;
        std::size_t m_expected = 0;  // body length once the header is complete
        std::string m_error;
    };
}
