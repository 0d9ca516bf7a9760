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
    Random::Random() : m_seed(1)
    {
    }

    Random::Random(unsigned int seed) : m_seed(seed)
    {
    }

    unsigned int Random::Next(unsigned int range)
    {
        m_seed = m_seed * 134775813u + 1u;
        return static_cast<unsigned int>((static_cast<std::uint64_t>(m_seed) * range) >> 32);
    }

    std::string Random::RandomString(int length, const std::string& alphabet)
    {
        const std::string_view chars = alphabet.empty() ? c_defaultAlphabet : std::string_view(alphabet);
        // A negative length converts to a size beyond max_size(): length error.
        std::string result(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(length)), ' ');
        for (char& c : result)
        {
            c = chars[Next(static_cast<unsigned int>(chars.size()))];
        }
        return result;
    }
}
