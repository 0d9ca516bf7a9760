// Console sink: fmt patterns handed to the virtual output, the line written
// to the wide console stream, the null-pattern assert and the console locales.

#include "Utils/FmtOutput.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    // Keeps the two overloads apart, so a test can tell which one a formatted text reached and in
    // what order.
    class RecordingOutput : public Utils::FmtOutput
    {
    public:
        void Output(const std::string& text) override { narrow.push_back(text); }
        void Output(const std::wstring& text) override { wide.push_back(text); }

        std::vector<std::string> narrow;
        std::vector<std::wstring> wide;
    };

    // Sends std::wcout into a string for its lifetime.
    class CapturedWcout
    {
    public:
        // rdbuf installs the new buffer and returns the previous one. m_buffer must stay declared
        // before m_old, because this initializer already uses it.
        CapturedWcout() : m_old(std::wcout.rdbuf(m_buffer.rdbuf())) {}
        // Runs before m_buffer is destroyed, so std::wcout is never left pointing at a dead
        // buffer.
        ~CapturedWcout() { std::wcout.rdbuf(m_old); }

        std::wstring Text() const { return m_buffer.str(); }

    private:
        std::wostringstream m_buffer;
        std::wstreambuf* m_old;
    };

    TEST(FmtOutput, AddFormatsIntoTheNarrowOutput)
    {
        RecordingOutput out;
        out.Add("test is completed, result '{}'", "ok");
        // Indexes pick the arguments: {1} is "two", {0} is 1, and {2:.2f} rounds 3.14159 to 3.14.
        out.Add("{1}-{0} {2:.2f}", 1, "two", 3.14159);
        out.Add("plain");
        EXPECT_EQ(out.narrow, (std::vector<std::string>{"test is completed, result 'ok'", "two-1 3.14", "plain"}));
        EXPECT_TRUE(out.wide.empty());
        EXPECT_THROW(out.Add("{} {}", 1), fmt::format_error);
    }

    TEST(FmtCout, WritesEachTextAsOneLine)
    {
        CapturedWcout captured;
        Utils::FmtCout cout;
        cout.Output(std::wstring(L"wide \u0416"));
        cout.Output(std::string("narrow"));
        // An empty text still ends its line, which gives the second of the two adjacent newlines
        // expected below.
        cout.Output(std::string());
        Utils::g_fmtCout.Add("{} + {}", 1, 2);
        EXPECT_EQ(captured.Text(), L"wide \u0416\nnarrow\n\n1 + 2\n");
    }

    TEST(FmtOutput, ConsoleLocalesFollowTheStreams)
    {
        // A locale built with an added facet has no name and equals only its own copies, so a
        // match proves it came from the stream. The locale owns the facet and deletes it.
        const std::locale marked(std::locale::classic(), new std::numpunct<char>());
        const std::locale oldNarrow = std::cout.imbue(marked);
        EXPECT_TRUE(Utils::GetLocale<char>() == marked);
        std::cout.imbue(oldNarrow);
        EXPECT_TRUE(Utils::GetLocale<char>() == oldNarrow);

        const std::locale markedWide(std::locale::classic(), new std::numpunct<wchar_t>());
        const std::locale oldWide = std::wcout.imbue(markedWide);
        EXPECT_TRUE(Utils::GetLocale<wchar_t>() == markedWide);
        EXPECT_FALSE(Utils::GetLocale<char>() == markedWide);
        std::wcout.imbue(oldWide);
    }

    // GoogleTest runs suites whose names end in DeathTest before the others.
    TEST(FmtOutputDeathTest, NullPatternIsFatal)
    {
        TestSupport::ExpectDeath([] { Utils::g_fmtCout.Add(nullptr); }, SIGTERM, testing::HasSubstr("pVal"));
    }
}
