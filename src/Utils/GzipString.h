#pragma once
// One-call gzip compression of a whole string and back. All state lives on
// the caller's stack; any thread may call them. Failures throw
// std::runtime_error (not the system's exception tree).

#include <cstddef>
#include <string>

namespace Utils
{
    // The gzip data of `str` at zlib level `compressionlevel` (-1 default,
    // 0..9); an invalid level throws.
    std::string compress_gzip(const std::string& str, int compressionlevel);

    // The bytes of the first gzip member of `str`; later bytes are ignored.
    // Truncated or empty input gives what was decoded so far. Output beyond
    // `maxOutput` bytes throws before it is stored, so compressed bombs cost
    // no memory.
    std::string decompress_gzip(const std::string& str, std::size_t maxOutput);
}
