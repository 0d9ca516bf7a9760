/*
 * Builds each text from its number and the plan alone, so both ends can make the same bytes
 * independently. A hash of number and seed picks the size of a mixed text and then drives the
 * choice of letters or words. SequenceOf reads the number back from the prefix, which tells the
 * receiver which text to rebuild and compare.
 */
#include "SoakText.h"

#include <cmath>

namespace SoakKit
{
    namespace
    {
        // Each step can be undone (an odd factor, a shift and xor), so different inputs never give
        // the same result.
        std::uint64_t Mix(std::uint64_t x)
        {
            x += 0x9E3779B97F4A7C15ull;
            x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
            x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
            return x ^ (x >> 31);
        }

        // Words of one to four bytes a character, and spaces between them.
        const char* const c_words[] = {"soak ", "data ", "caf\xC3\xA9 ", "\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5 ",
                                       "\xE6\x95\xB0\xE6\x8D\xAE ", "\xF0\x9F\x98\x80 ", "na\xC3\xAFve ", "12345 "};
    }

    std::string TextPlan::Text(std::uint64_t n) const
    {
        std::string text = "#" + std::to_string(n) + ":";
        std::uint64_t state = Mix(n ^ (seed << 32));
        std::size_t size = fixedSize;
        if (size == 0)
        {
            // u is in [0, 1). With bounds 10 and 262144, u = 0.5 gives 10 * sqrt(26214.4), so 1619
            // bytes.
            const double u = double(state >> 11) / double(1ull << 53);
            size = std::size_t(double(minSize) * std::exp(u * std::log(double(maxSize) / double(minSize))));
        }
        if (fixedSize > 0)
        {
            // Letters from the sequence, five bits each: zlib has work to do.
            for (std::size_t bits = 0; text.size() < size; bits = (bits + 5) % 60)
            {
                // One state serves twelve letters, at bit offsets 0 to 55, before it is mixed
                // again.
                if (bits == 0) state = Mix(state);
                text += char('a' + ((state >> bits) & 31) % 26);
            }
            return text;
        }
        // With size 10 and n = 5, "#5:" and "soak " make 8 bytes; another five-byte word would not
        // fit, so "xx" follows.
        while (text.size() < size)
        {
            state = Mix(state);
            const char* word = c_words[state % (sizeof(c_words) / sizeof(c_words[0]))];
            const std::string w(word);
            // The last piece is ASCII filler, so the size is met exactly.
            if (text.size() + w.size() > size) break;
            text += w;
        }
        while (text.size() < size) text += 'x';
        return text;
    }

    std::optional<std::uint64_t> SequenceOf(const std::string& text)
    {
        if (text.size() < 3 || text[0] != '#') return std::nullopt;
        std::uint64_t n = 0;
        std::size_t i = 1;
        // At most 20 digits, as many as the largest 64-bit number has.
        for (; i < text.size() && i < 21 && text[i] >= '0' && text[i] <= '9'; ++i) n = n * 10 + std::uint64_t(text[i] - '0');
        if (i == 1 || i >= text.size() || text[i] != ':') return std::nullopt;
        return n;
    }
}
