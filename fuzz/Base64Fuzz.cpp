// Fuzzes Base64 decoding with any text, and encoding with any bytes. The
// properties: decoding never reads or writes outside its buffers and never
// exceeds its capacity; what it decodes encodes back to the alphabet prefix
// it read (up to the unused bits of a final group); and any bytes round-trip
// through Encode and Decode.

#include "Utils/Base64.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
    void Require(bool condition)
    {
        if (!condition) __builtin_trap();
    }

    bool InAlphabet(char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    const Utils::ByteArray decoded = Utils::Base64::Decode(text);
    Require(!decoded.IsNull());
    Require(decoded.Capacity() == size * 3 / 4);
    Require(decoded.Size() <= decoded.Capacity());

    std::size_t read = 0;
    while (read < size && InAlphabet(text[read])) ++read;
    Require(decoded.Size() == read / 4 * 3 + (read % 4 == 0 ? 0 : read % 4 - 1));

    const std::string again = Utils::Base64::Encode(decoded.Data(), unsigned(decoded.Size()));
    const std::size_t whole = read / 4 * 4;
    Require(again.compare(0, whole, text, 0, whole) == 0);

    const std::string encoded = Utils::Base64::Encode(data, unsigned(size));
    Require(encoded.size() == (size + 2) / 3 * 4);
    const Utils::ByteArray back = Utils::Base64::Decode(encoded);
    Require(back.Size() == size && (size == 0 || std::memcmp(back.Data(), data, size) == 0));
    return 0;
}
