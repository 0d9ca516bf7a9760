// Base64: the published examples, agreement with an independent coder
// (Boost.Beast's) for every byte value and every length of the final group,
// and where decoding stops.

#include "Utils/Base64.h"
#include "Utils/Random.h"

#include "TempFolder.h"

#include <boost/beast/core/detail/base64.hpp>
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>

namespace
{
    std::string Decoded(const std::string& text)
    {
        const Utils::ByteArray bytes = Utils::Base64::Decode(text);
        EXPECT_FALSE(bytes.IsNull()) << text;
        return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
    }

    std::string Encoded(const std::string& bytes)
    {
        return Utils::Base64::Encode(bytes.data(), static_cast<unsigned int>(bytes.size()));
    }

    std::string BeastEncoded(const std::string& bytes)
    {
        namespace b64 = boost::beast::detail::base64;
        std::string out(b64::encoded_size(bytes.size()), '\0');
        out.resize(b64::encode(out.data(), bytes.data(), bytes.size()));
        return out;
    }

    TEST(Base64, PublishedExamplesBothWays)
    {
        const struct { std::string bytes, text; } cases[] = {
            {"", ""},
            {"M", "TQ=="},
            {"Ma", "TWE="},
            {"Man", "TWFu"},
            {"f", "Zg=="},
            {"fo", "Zm8="},
            {"foo", "Zm9v"},
            {"foob", "Zm9vYg=="},
            {"fooba", "Zm9vYmE="},
            {"foobar", "Zm9vYmFy"},
            {std::string("\xFB\xFF\xBF", 3), "+/+/"},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(Encoded(c.bytes), c.text) << c.bytes;
            EXPECT_EQ(Decoded(c.text), c.bytes) << c.text;
        }
    }

    // Every byte value in every position of a group, and every length from
    // empty to a few groups past 256, against Beast and back.
    TEST(Base64, RoundTripsEveryByteAndLengthAgainstBeast)
    {
        std::string all;
        for (int b = 0; b < 256; ++b) all += char(b);
        for (int shift = 0; shift < 3; ++shift)
        {
            const std::string bytes = all.substr(shift) + all.substr(0, shift);
            EXPECT_EQ(Encoded(bytes), BeastEncoded(bytes));
            EXPECT_EQ(Decoded(Encoded(bytes)), bytes);
        }

        Utils::Random rnd(7);
        std::string bytes;
        for (int size = 0; size <= 300; ++size)
        {
            const std::string text = Encoded(bytes);
            ASSERT_EQ(text, BeastEncoded(bytes)) << size;
            ASSERT_EQ(Decoded(text), bytes) << size;
            EXPECT_EQ(Utils::Base64::Decode(text).Capacity(), text.size() * 3 / 4) << size;
            bytes += char(rnd.Next(256));
        }
    }

    // Decoding reads the alphabet up to the first "=" or foreign character and
    // drops the rest; a lone final character gives nothing.
    TEST(Base64, DecodingStopsAtFirstCharacterOutsideAlphabet)
    {
        const struct { std::string text, bytes; } cases[] = {
            {"TWFu!TWFu", "Man"},
            {"=TWFu", ""},
            {"TWE=TWFu", "Ma"},
            {"TWFuT", "Man"},
            {"TWFuTQ", "ManM"},
            {"TWFu\nTWFu", "Man"},
            {"TWFu TWFu", "Man"},
            {std::string("TWFu\0TWFu", 9), "Man"},
            // Letters of 8-bit code pages are not in the alphabet, whatever
            // the locale's character classes say.
            {"TWFu\xC4\xE9TWFu", "Man"},
            {"\xE9", ""},
        };
        for (const auto& c : cases)
        {
            EXPECT_EQ(Decoded(c.text), c.bytes) << c.text;
        }
    }

    // In an 8-bit locale the character classes count bytes from 0x80 up as
    // letters; decoding must still stop at them.
    TEST(Base64, DecodingIgnoresTheLocalesLetters)
    {
        TestUtils::TempFolder dir;
        const std::string name = "en_US.ISO-8859-1";
        const std::string command = "localedef -i en_US -f ISO-8859-1 '" + (dir / name).string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) GTEST_SKIP() << "no localedef for an 8-bit locale";

        const std::string previous = std::setlocale(LC_CTYPE, nullptr);
        setenv("LOCPATH", dir.Dir().c_str(), 1);
        const bool switched = std::setlocale(LC_CTYPE, name.c_str()) != nullptr;
        unsetenv("LOCPATH");
        if (!switched) GTEST_SKIP() << "the generated locale does not load";

        EXPECT_NE(std::isalnum(0xC4), 0);
        EXPECT_EQ(Decoded("TWFu\xC4\xE9TWFu"), "Man");
        EXPECT_EQ(Decoded("TQ\xB5"), "M");
        std::setlocale(LC_CTYPE, previous.c_str());
    }
}
