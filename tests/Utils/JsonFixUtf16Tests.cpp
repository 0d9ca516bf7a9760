// The repair of "\u" escapes. The start-up installs the hook once per
// process, so each case parses in a child process of its own after the
// application's deferred initialisation, and reports the decoded characters,
// the hook's counters and the failures that the exception hooks saw.

#include "Utils/JsonFixUtf16.h"

#include "Json/Reader.h"
#include "Support/HookSink.h"
#include "Utils/DelayInit.h"
#include "Utils/JsonNode.h"
#include "Utils/StringUtils.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    using testing::HasSubstr;

    // "41 1F600 " for L"A\x1F600".
    std::string CodePoints(const std::wstring& text)
    {
        std::string out;
        for (const wchar_t c : text) out += fmt::format("{:X} ", static_cast<std::uint32_t>(c));
        return out;
    }

    // The report line of a child that parsed the JSON string jsonString.
    std::string Report(const std::string& codePoints, const std::string& stats, int hookedFailures)
    {
        return fmt::format("chars: {}| {} | hooked failures: {}", codePoints, stats, hookedFailures);
    }

    [[noreturn]] void ParseAfterStartUp(const std::wstring& jsonString)
    {
        Utils::DelayInitHost::Inst().DoInit();
        TestSupport::HookSink sink;
        const Utils::JsonNode root(L"[\"" + jsonString + L"\"]");
        int hooked = 0;
        for (const TestSupport::HookSink::Record& r : sink.Records())
        {
            if (r.typeName.find("JsonBadInput") != std::string::npos) ++hooked;
        }
        std::fprintf(stderr, "%s\n",
                     Report(CodePoints(root[0].AsString()), Utils::GetJsonFixUtf16Stats(), hooked).c_str());
        std::exit(0);
    }

    struct HookCase
    {
        const char* name;
        std::wstring text;          // between the quotes
        std::string codePoints;
        int converted;
        int failures;               // counted by the hook
    };

    TEST(JsonFixUtf16DeathTest, EscapeRunsAfterStartUp)
    {
        std::wstring longRun;
        std::string longRunChars;
        for (int i = 0; i < 100; ++i)
        {
            longRun += L"\\u0041";
            longRunChars += "41 ";
        }
        const std::vector<HookCase> cases = {
            {"surrogate pair", L"\\uD83D\\uDE00", "1F600 ", 1, 0},
            {"single escape: the reader's rule", L"\\u00e9", "E9 ", 0, 0},
            {"two plain escapes", L"x\\u0041\\u0042y", "78 41 42 79 ", 1, 0},
            {"run ends at another escape", L"\\u0041\\u0042\\n", "41 42 A ", 1, 0},
            {"two runs", L"\\uD83D\\uDE00-\\uD83D\\uDE01", "1F600 2D 1F601 ", 2, 0},
            {"long run", longRun, longRunChars, 1, 0},
            {"short escape at the end fails twice", L"\\u0041\\u00", "41 30 30 ", 0, 2},
            {"bad hex digit fails once", L"\\u12G4\\u0041", "1204 41 ", 0, 1},
            {"bad escape after a run: the run fails once", L"\\u0041\\u0042\\uZZZZ", "41 42 0 ", 0, 2},
            {"reversed pair: no surrogate survives", L"\\uDE00\\uD83D", "FFFD FFFD ", 1, 0},
            {"high surrogate before a letter", L"\\uD800\\u0041", "FFFD 41 ", 1, 0},
            {"byte order mark first: kept", L"\\uFEFF\\u0041", "FEFF 41 ", 1, 0},
            {"swapped byte order mark first: nothing swapped", L"\\uFFFE\\u0041", "FFFE 41 ", 1, 0},
        };
        for (const HookCase& c : cases)
        {
            const std::string stats = fmt::format("seq converted {}, exceptions {}", c.converted, c.failures);
            // Every failure passes the exception hooks twice: the failure
            // itself and the text that names the input.
            EXPECT_EXIT(ParseAfterStartUp(c.text), testing::ExitedWithCode(0),
                        HasSubstr(Report(c.codePoints, stats, 2 * c.failures)))
                << c.name;
        }
    }

    [[noreturn]] void PrintFailureTexts(const std::wstring& jsonString)
    {
        Utils::DelayInitHost::Inst().DoInit();
        TestSupport::HookSink sink;
        Utils::JsonNode(L"[\"" + jsonString + L"\"]");
        for (const TestSupport::HookSink::Record& r : sink.Records()) std::fprintf(stderr, "%ls|\n", r.msg.c_str());
        std::exit(0);
    }

    TEST(JsonFixUtf16DeathTest, FailureTextNamesTheInput)
    {
        EXPECT_EXIT(PrintFailureTexts(L"a\\u12G4\\u0041b"), testing::ExitedWithCode(0),
                    HasSubstr("Bad hex char 'G'|\nError 'Bad hex char 'G'' for input '\\u12G4\\u0041b'|\n"));
    }

    TEST(JsonFixUtf16DeathTest, FailureTextOfALongInputIsCut)
    {
        // 256 characters of the input are named, from the failing escape on.
        std::wstring bad;
        for (int i = 0; i < 100; ++i) bad += L"\\uZZZZ";
        const std::string named = Utils::WstringToUtf8(bad.substr(0, 256));
        EXPECT_EXIT(PrintFailureTexts(bad), testing::ExitedWithCode(0),
                    HasSubstr("|\nError 'Bad hex char 'Z'' for input '" + named + "...'|\n"));
    }

    TEST(JsonFixUtf16DeathTest, LongStringOfBadEscapesIsRead)
    {
        // Each of 20 000 bad escapes fails in the hook; with failure texts
        // that named the whole rest of the string this would take many
        // minutes and gigabytes.
        std::wstring bad;
        for (int i = 0; i < 20000; ++i) bad += L"\\uZZZZ";
        EXPECT_EXIT(ParseAfterStartUp(bad), testing::ExitedWithCode(0),
                    HasSubstr("| seq converted 0, exceptions 20000 | hooked failures: 40000"));
    }

    TEST(JsonFixUtf16DeathTest, LongRunEndingInABadEscapeIsReadOnce)
    {
        // A run of 20 000 escapes whose last one is bad fails once for the
        // run and once for the bad escape; failing again from each escape of
        // the run would read it over and over, with the square of its length.
        std::wstring run;
        for (int i = 0; i < 20000; ++i) run += L"\\u0041";
        EXPECT_EXIT(ParseAfterStartUp(run + L"\\uZZZZ"), testing::ExitedWithCode(0),
                    HasSubstr("0 | seq converted 0, exceptions 2 | hooked failures: 4"));
    }

    TEST(JsonFixUtf16, BeforeStartUpEachEscapeIsOneCharacter)
    {
        ASSERT_EQ(Json::g_fixUtf16Hook, nullptr);
        EXPECT_EQ(Utils::JsonNode(L"[\"\\uD83D\\uDE00\"]")[0].AsString(), L"\xD83D\xDE00");
        EXPECT_EQ(Utils::GetJsonFixUtf16Stats(), "seq converted 0, exceptions 0");
    }
}
