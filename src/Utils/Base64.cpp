#include "Utils/Base64.h"

#include <array>
#include <cstdint>

namespace Utils
{
    namespace
    {
        const std::string base64_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

        constexpr std::uint8_t c_notInAlphabet = 0xFF;

        // The 6-bit value of each byte that is in the alphabet. The stop test
        // looks at this table only, never at the locale's character classes,
        // so bytes from 0x80 up end the text whatever the locale.
        const std::array<std::uint8_t, 256> g_values = []
        {
            std::array<std::uint8_t, 256> values;
            values.fill(c_notInAlphabet);
            for (std::size_t i = 0; i < base64_chars.size(); ++i)
            {
                values[static_cast<unsigned char>(base64_chars[i])] = std::uint8_t(i);
            }
            return values;
        }();
    }

    std::string Base64::Encode(const void* data, unsigned int size)
    {
        const auto* in = static_cast<const std::uint8_t*>(data);
        const char* alphabet = base64_chars.data();
        std::string result((std::size_t(size) + 2) / 3 * 4, '\0');
        char* out = result.data();

        unsigned int i = 0;
        for (; size - i >= 3; i += 3)
        {
            const std::uint32_t group = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
            *out++ = alphabet[(group >> 18) & 0x3F];
            *out++ = alphabet[(group >> 12) & 0x3F];
            *out++ = alphabet[(group >> 6) & 0x3F];
            *out++ = alphabet[group & 0x3F];
        }

        const unsigned int rest = size - i;
        if (rest > 0)
        {
            const std::uint32_t group = (std::uint32_t(in[i]) << 16) | (rest == 2 ? std::uint32_t(in[i + 1]) << 8 : 0);
            *out++ = alphabet[(group >> 18) & 0x3F];
            *out++ = alphabet[(group >> 12) & 0x3F];
            *out++ = rest == 2 ? alphabet[(group >> 6) & 0x3F] : '=';
            *out++ = '=';
        }
        return result;
    }

    ByteArray Base64::Decode(const std::string& text)
    {
        ByteArray result(text.size() * 3 / 4);

        // The bytes are written straight into the block: the capacity holds
        // three bytes per four characters and one or two for a shorter final
        // group, so it is never exceeded.
        result.Resize(result.Capacity());
        std::uint8_t* out = result.Data();
        std::size_t written = 0;

        std::uint32_t group = 0;
        int count = 0;
        for (const char c : text)
        {
            const std::uint8_t value = g_values[static_cast<unsigned char>(c)];
            if (value == c_notInAlphabet) break;    // "=" included

            group = (group << 6) | value;
            if (++count == 4)
            {
                out[written++] = std::uint8_t(group >> 16);
                out[written++] = std::uint8_t(group >> 8);
                out[written++] = std::uint8_t(group);
                group = 0;
                count = 0;
            }
        }

        if (count == 2)
        {
            out[written++] = std::uint8_t(group >> 4);
        }
        else if (count == 3)
        {
            out[written++] = std::uint8_t(group >> 10);
            out[written++] = std::uint8_t(group >> 2);
        }

        result.Resize(written);
        return result;
    }
}
