// The XML log: the exact layout with escaped names and messages; the exit
// handler that closes what is open; and, in a process that dies in the
// middle of a test, a log that an XML parser reads.

#include "TestFwFixture.h"

#include "ESS/ErrorsSubsystem.h"
#include "ESS/TryCatchUnexpected.h"
#include "Platform/PlatformTime.h"
#include "TestFw/TestFwXMLOutput.h"
#include "Utils/XmlParser.h"

#include "Support/DeathTest.h"
#include "Support/DeathTestFolder.h"
#include "Support/WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

namespace
{
    using namespace TestFwTests;
    using testing::HasSubstr;


    // Stands the tick still, so every testing time reads 0.
    class FrozenTicks
    {
    public:
        // Each reading gives 5000, so the difference of two readings is 0. SetTickSource hands
        // back the source it replaces, which is kept for the destructor.
        FrozenTicks() : m_old(Platform::SetTickSource([]() -> Platform::dword { return 5000; })) {}
        // The tick source is shared by the process; left frozen, it would stop time for the tests
        // that follow.
        ~FrozenTicks() { Platform::SetTickSource(m_old); }
        FrozenTicks(const FrozenTicks&) = delete;
        FrozenTicks& operator=(const FrozenTicks&) = delete;

    private:
        Platform::TickSource m_old;
    };

    // Widens byte by byte, which is right for ASCII only. The logs parsed here qualify, since the
    // output drops characters above 0x7F.
    std::wstring Widen(const std::string& ascii)
    {
        return std::wstring(ascii.begin(), ascii.end());
    }

    TEST(TestFwXMLOutput, LogIsTabIndentedWithEscapedNamesAndMessages)
    {
        FrozenTicks ticks;
        std::ostringstream text;
        TestFw::TestFwXMLOutput output(text);
        TestFw::TestLauncher launcher(output);
        auto* group = new ScriptedGroup(launcher, "G<1>");
        // The tab and the two bytes of the UTF-8 letter are dropped from the name, which leaves
        // "ab".
        group->Add("a\tb\xC3\xA9", [] {});
        // Holds each character that needs escaping, a control character that is dropped, and
        // "]]>", which would end the CDATA section early if it were written as it is; it becomes
        // "]]&gt;".
        group->Add("bad", [] { throw std::runtime_error("x < y & \"z\" ]]> '\x01"); });
        launcher.Run(Args({"G<1>"}));

        const std::string expected =
            "<TestLog>\n"
            "\t<TestSuite name=\"G&lt;1&gt;\">\n"
            "\t\t<TestCase name=\"ab\">\n"
            "\t\t\t<TestingTime>0</TestingTime>\n"
            "\t\t</TestCase>\n"
            "\t\t<TestCase name=\"bad\">\n"
            "\t\t\t<FatalError file=\"\" line=\"0\"><![CDATA[ x &lt; y &amp; &quot;z&quot; ]]&gt; &apos; ]]>"
            "</FatalError>\n"
            "\t\t\t<TestingTime>0</TestingTime>\n"
            "\t\t</TestCase>\n"
            "\t</TestSuite>\n"
            "</TestLog>\n";
        EXPECT_EQ(text.str(), expected);

        // Reads the log back: the escaped attribute must come out as the original "G<1>".
        const Utils::XmlParser xml(Widen(text.str()));
        EXPECT_EQ(xml[L"TestLog.TestSuite"][L"name"].AsString(), L"G<1>");
        EXPECT_EQ(xml[L"TestLog.TestSuite.TestCase.TestingTime"].AsInt(), 0);
    }

    TEST(TestFwXMLOutput, ExitHandlerClosesEveryOpenElementAtTheSecondStageOnly)
    {
        std::ostringstream text;
        TestFw::TestFwXMLOutput output(text);
        // Pop with nothing open returns an empty string and writes no closing tag.
        EXPECT_EQ(output.Pop(), "");
        EXPECT_EQ(text.str(), "");

        output.Push(TestFw::g_testLog);
        output.Push(TestFw::g_testSuite, "name", "G");
        // Drops the two opening tags, so that from here on the text holds only what the exit
        // handler writes.
        text.str("");
        Platform::ExitInformation info;
        info.m_text = L"Aborted <here> \u013C\u00E9 & gone";
        // The stage still has its initial value here, and the handler must leave the log alone.
        output.ExitHandler(info);
        EXPECT_EQ(text.str(), "");

        info.m_stage = 1;
        // Writes the message one level below the innermost open element, hence two tabs, then
        // closes the suite and the log in the reverse of their opening order.
        output.ExitHandler(info);
        // Characters above 0x7F are dropped: cut to 8 bits, U+013C would
        // have become a '<' behind the escaping.
        EXPECT_EQ(text.str(), "\t\t<FatalError><![CDATA[ Aborted &lt;here&gt;  &amp; gone ]]></FatalError>\n"
                              "\t</TestSuite>\n"
                              "</TestLog>\n");

        text.str("");
        // The call before left nothing open, so a repeated one must not add a second error or
        // closing tags.
        output.ExitHandler(info);
        EXPECT_EQ(text.str(), "");
    }

    // Only a suite is open when the run is reported complete, so Pop returns the suite's name
    // where the log's is required, and the assertion ends the process.
    TEST(TestFwXMLOutput, ElementClosedOutOfOrderIsFatal)
    {
        std::ostringstream text;
        TestSupport::ExpectDeath(
            [&] {
                TestFw::TestFwXMLOutput output(text);
                output.Push(TestFw::g_testSuite);
                // The launcher is needed only as an argument. It gets another output, so the one
                // under test receives nothing but the direct calls.
                RecordingOutput other;
                TestFw::TestLauncher launcher(other);
                output.RunCompleted(launcher);
            },
            SIGTERM, HasSubstr("Pop() == g_testLog"));
    }

    // Reads in binary, so the bytes arrive unchanged. A file that cannot be opened gives an empty
    // string, which then fails the content checks.
    std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // One way to die inside a test. The name also forms the log's file name, and reportPart is
    // written as it stands in the log, that is, already escaped.
    struct DeathCase
    {
        std::string name;
        std::function<void()> test;
        std::string reportPart;
    };

    TEST(TestFwXMLOutput, LogStaysWellFormedWhenTheProcessDiesInATest)
    {
        TestSupport::DeathTestFolder folder;
        // The first case puts markup and a non-ASCII character into the text of the asserted
        // condition; the second dies through an exception that leaves a guarded call.
        const std::vector<DeathCase> cases = {
            {"assert", [] { ESS_ASSERT(2 < 1 && "boom <x> \xC4\xBC"); }, "boom &lt;x&gt;"},
            {"unexpected",
             [] {
                 auto escapes = [] { throw std::runtime_error("escaped <thing>"); };
                 ESS::TryCatchUnexpected(escapes, ESS::CatchAlways, L"guard");
             },
             "Halt on unexpected exception"},
        };
        for (const DeathCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Worked out before the death test, so that the dying process and the check below use
            // the same file; each case has its own.
            const std::string path = folder.File(c.name + ".xml");
            TestSupport::ExpectDeath(
                [&] {
                    // Opened inside the process that dies. That process is ended by a signal, so
                    // the log is complete only if its text reaches the file before then.
                    std::ofstream file(path);
                    TestFw::TestFwXMLOutput output(file);
                    TestFw::TestLauncher launcher(output);
                    auto* group = new ScriptedGroup(launcher, "Dying");
                    // A test that passes first, so the log already holds a finished TestCase when
                    // the process dies in the next one.
                    group->Add("first", [] {});
                    group->Add("dies", c.test);
                    launcher.Run(Args({"Dying"}));
                    // Keeps the process alive while it is being ended. If nobody ends it, the wait
                    // runs out and the lambda returns, which fails the death test.
                    TestSupport::WaitToBeEnded();
                },
                SIGTERM, HasSubstr("Aborted!"));

            const std::string log = ReadFile(path);
            EXPECT_THAT(log, HasSubstr(c.reportPart));
            // The error must be followed by the closing tags of all three open elements, innermost
            // first: case, suite, log.
            EXPECT_THAT(log, testing::EndsWith("]]></FatalError>\n\t\t</TestCase>\n\t</TestSuite>\n</TestLog>\n"));
            // Matching the end of the text does not prove the rest well formed, so the whole log
            // goes through the parser, which throws on what it cannot read.
            ASSERT_NO_THROW({
                const Utils::XmlParser xml(Widen(log));
                EXPECT_TRUE(xml.NodeExists(L"TestLog.TestSuite.TestCase.FatalError"));
            }) << log;
        }
    }
}
