#pragma once
// The encrypted log format "LOGZ" and its key stream.
//
// A file starts with an 8-byte header: the ASCII bytes "LOGZ", then the
// format version 0x2010AB01 in big-endian order. Everything after it is the
// UTF-8 text of the records, each line ending in CR LF, XOR-ed byte by byte
// with one key stream that starts at offset 8 and runs without a break to
// the end of the file. There are no record boundaries, lengths or checksums,
// so a file can only be read from its start. Every file starts a fresh key
// stream with the same seed: this obfuscates the text, it does not protect it.
//
// The key byte for each position is the top 8 bits of the next output of the
// 32-bit Mersenne Twister seeded with c_logzSeed (what Boost.Random's
// uniform distribution over 0..255 draws from that generator, without ever
// rejecting an output).
//
// StreamTransform is one position in the key stream. Its owner serialises
// the calls: the encrypted file device runs under the log root's lock, the
// reader on its caller's thread.

#include <cstddef>
#include <cstdint>
#include <random>

namespace ZevLogV2
{
    inline constexpr char c_logzMagic[4] = {'L', 'O', 'G', 'Z'};
    inline constexpr std::uint32_t c_logzVersion = 0x2010AB01;
    inline constexpr std::int64_t c_logzHeaderSize = 8;
    inline constexpr std::uint32_t c_logzSeed = 0x3B6E94D7;

    class StreamTransform
    {
    public:
        StreamTransform() : m_generator(c_logzSeed) {}

        // XORs count bytes at p with the next count key bytes. Applied twice
        // from the same position it gives the bytes back. A null p ("p != 0")
        // and a count of 0 ("count > 0") are fatal.
        void BlockProcess(char* p, std::size_t count);

    private:
        std::mt19937 m_generator;
    };
}
