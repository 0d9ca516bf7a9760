/*
 * Produces repeatable pseudo-random numbers and text from a 32-bit state. Each draw advances the
 * state and scales it to the wanted range; RandomString makes one draw per character.
 */
#include "Utils/Random.h"

#include <cstdint>
#include <string_view>

namespace
{
    constexpr std::string_view c_defaultAlphabet =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
}

namespace Utils
{
    Random::Random() : m_seed(1), m_portableMul(false)
    {
    }

    Random::Random(unsigned int seed) : m_seed(seed), m_portableMul(false)
    {
    }

    unsigned int Random::Next(unsigned int range)
    {
        // Unsigned arithmetic wraps modulo 2^32, which is the generator's modulus.
        m_seed = m_seed * 134775813u + 1u;
        // Takes the high half of the product, so the result stays below range. From seed 0,
        // Next(256) gives 0 (state 1), then 8 (state 134775814).
        if (!m_portableMul) return static_cast<unsigned int>((static_cast<std::uint64_t>(m_seed) * range) >> 32);

        // (seed * range) >> 32 from 16-bit halves, without overflow in 32 bits.
        const std::uint32_t sL = m_seed & 0xFFFF, sH = m_seed >> 16;
        const std::uint32_t rL = range & 0xFFFF, rH = range >> 16;
        // At most 0xFFFE + 0xFFFE0001 = 0xFFFEFFFF, so the sum fits in 32 bits.
        const std::uint32_t t = ((sL * rL) >> 16) + sH * rL;
        const std::uint32_t u = ((t & 0xFFFF) + sL * rH) >> 16;
        return sH * rH + (t >> 16) + u;
    }

    Random ChainedRandom(unsigned int seed)
    {
        Random chained(seed);
        chained.m_portableMul = true;
        return chained;
    }

    std::string Random::RandomString(int length, const std::string& alphabet)
    {
        const std::string_view chars = alphabet.empty() ? c_defaultAlphabet : std::string_view(alphabet);
        // A negative length converts to a size beyond max_size(): length error.
        std::string result(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(length)), ' ');
        for (char& c : result)
        {
            // The default alphabet replaces an empty one, so the range is at least 1 and the index
            // is valid.
            c = chars[Next(static_cast<unsigned int>(chars.size()))];
        }
        return result;
    }
}
