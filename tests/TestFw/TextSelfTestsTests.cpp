// The text and number self-tests pass; the case, generator and CRC checks
// catch a broken subject; the usage example and the tagged-value entry run.

#include "SelfTestFixture.h"

#include "Utils/AppEntry.h"
#include "Utils/Random.h"
#include "Utils/RawCRC32.h"
#include "Utils/TextSelfTests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace
{
    using namespace TestFwTests;

    TEST(TextSelfTests, EachPasses)
    {
        const std::vector<std::pair<const char*, std::function<void()>>> tests = {
            {"StringCaseConvTest", &Utils::StringCaseConvTest},
            {"SplitTest", &Utils::SplitTest},
            {"Random::Test", &Utils::Random::Test},
            {"TestRawCrc32", &Utils::TestRawCrc32},
        };
        for (const auto& [name, test] : tests)
        {
            SCOPED_TRACE(name);
            EXPECT_NO_THROW(test());
        }
    }

    TEST(TextSelfTests, ChainedGeneratorAgreesWithThePlainOneOverWholeRanges)
    {
        for (unsigned int range : {1u, 256u, 1000u, 65536u, 12345678u, 0xFFFFFFFFu})
        {
            Utils::Random plain(7);
            Utils::Random chained = Utils::ChainedRandom(7);
            for (int i = 0; i < 1000; ++i) ASSERT_EQ(plain.Next(range), chained.Next(range)) << range;
        }
    }

    // The generator's step, scaled by the low bits instead of the high ones.
    class LowBitsRandom
    {
    public:
        explicit LowBitsRandom(unsigned int seed) : m_seed(seed) {}
        unsigned int Next(unsigned int range)
        {
            m_seed = m_seed * 134775813u + 1u;
            return m_seed % range;
        }

    private:
        unsigned int m_seed;
    };

    unsigned int CrcWithoutFinalInversion(const void* data, int size, unsigned int crc, bool)
    {
        return Utils::UpdateCRC32(data, size, crc, false);
    }

    TEST(TextSelfTests, GeneratorAndCrcChecksCatchABrokenSubject)
    {
        ExpectCheckFails([] { Utils::RunRandomTest<LowBitsRandom>(); }, "normal.NextByte() == withChain.NextByte()");
        ExpectCheckFails([] { Utils::RunRawCrc32Test(&CrcWithoutFinalInversion); }, "rawCrc == 0x91267e8a");
    }

    // Converts up to the first byte outside ASCII and leaves the rest as it
    // is: the fault of a conversion that takes such a byte for the text's end.
    template<bool up>
    std::string StopsOutsideAscii(const std::string& text, bool* ok)
    {
        std::string res = text;
        *ok = true;
        for (char& c : res)
        {
            if (static_cast<unsigned char>(c) >= 0x80)
            {
                *ok = false;
                break;
            }
            c = static_cast<char>(up ? std::toupper(c) : std::tolower(c));
        }
        return res;
    }

    // The case checks fail on the mixed text, whose middle word is Cyrillic,
    // and their messages carry that word.
    TEST(TextSelfTests, CaseChecksCatchAConversionThatStopsOutsideAscii)
    {
        ExpectCheckFails([] { Utils::RunStringCaseConvTest(&StopsOutsideAscii<true>, &Utils::StringLowerCase); },
                         "StringUpCase(\"DooM папа Zzz\", &ok) == \"DOOM папа ZZZ\"");
        ExpectCheckFails([] { Utils::RunStringCaseConvTest(&Utils::StringUpCase, &StopsOutsideAscii<false>); },
                         "StringLowerCase(\"DooM папа Zzz\", &ok) == \"doom папа zzz\"");
    }

    class RecordingFmtOutput : public Utils::FmtOutput
    {
    public:
        void Output(const std::string& text) override { m_lines.push_back(Utils::Utf8ToWstring(text)); }
        void Output(const std::wstring& text) override { m_lines.push_back(text); }

        std::vector<std::wstring> m_lines;
    };

    TEST(TextSelfTests, PfrExamplePrintsOneLineThenOneValuePerLine)
    {
        RecordingFmtOutput out;
        Utils::Pfr::UsageExample(out);
        ASSERT_EQ(out.m_lines.size(), 4u);
        // The default conversion of -3.19 is the formatter's own affair.
        EXPECT_EQ(out.m_lines[0].rfind(L"{ 'Rezo', 1978, [ { 1, 2, 3, { 'x1', Absolute, 0.01 }, 0 }, "
                                       L"{ 0, 1, 1, { 'm0', Relative, -3.1", 0),
                  0u)
            << out.m_lines[0];
        EXPECT_THAT(out.m_lines[0], testing::EndsWith(L" }, 0 } ], 0 }"));
        EXPECT_EQ(out.m_lines[1], L"");
        EXPECT_EQ(out.m_lines[2], L"{\n    'Rezo', \n    1978, \n    [\n"
                                  L"        {\n            1, \n            2, \n            3, \n"
                                  L"            {\n                'x1', \n                Absolute, \n"
                                  L"                0.0\n            }, \n            0\n        }, \n"
                                  L"        {\n            0, \n            1, \n            1, \n"
                                  L"            {\n                'm0', \n                Relative, \n"
                                  L"                -3.2\n            }, \n            0\n        }\n"
                                  L"    ], \n    0\n}\n");
        EXPECT_EQ(out.m_lines[3], L"");
    }

    TEST(TextSelfTests, TaggedValueEntryRunsByName)
    {
        EXPECT_EQ(Utils::TaggedValueTest::Run(Utils::ArgStringList()), 0);
        EXPECT_EQ(Utils::AppEntryRun("TaggedValueTest", false), 0);
    }
}
