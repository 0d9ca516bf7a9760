// TestSupport::ChildProcess and the sanitizer reports of the programs it
// runs: a ThreadSanitizer finding in a program's collected output fails the
// test that ran it, even when the program is killed at the end and never
// reaches the sanitizer's exit code; an ordinary line that names the
// sanitizer does not.

#include "Support/ChildProcess.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
    using TestSupport::ChildProcess;

    // A report as ThreadSanitizer writes it to standard error.
    std::string Report(const std::string& function)
    {
        return "==================\n"
               "WARNING: ThreadSanitizer: data race (pid=4242)\n"
               "  Write of size 4 at 0x7b0400000010 by thread T1:\n"
               "    #0 " + function + "() Worker.cpp:12\n"
               "SUMMARY: ThreadSanitizer: data race Worker.cpp:12 in " + function + "()\n"
               "==================\n";
    }

    // The failures that running `run` reports, caught instead of failing
    // this test.
    std::vector<std::string> FailuresOf(const std::function<void()>& run)
    {
        testing::TestPartResultArray results;
        {
            testing::ScopedFakeTestPartResultReporter reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            run();
        }
        std::vector<std::string> messages;
        for (int i = 0; i < results.size(); ++i) messages.emplace_back(results.GetTestPartResult(i).message());
        return messages;
    }

    // A shell that writes `output` to its standard error, says "ready" and
    // waits to be killed.
    void RunUntilKilled(const std::string& output)
    {
        ChildProcess program({"/bin/sh", "-c", "printf '%s' \"$1\" >&2; echo ready; exec sleep 600", "sh", output},
                             TestSupport::ChildProcessOptions{{}, true});
        program.WaitForLine("ready");
    }

    TEST(ChildProcessSanitizerReports, EachFindingOfAKilledProgramFailsTheTestWithItsReport)
    {
        const std::vector<std::string> failures =
            FailuresOf([] { RunUntilKilled(Report("Writer") + "between\n" + Report("Reader") + "after\n"); });
        ASSERT_EQ(failures.size(), 1u);
        const std::string& message = failures[0];
        EXPECT_NE(message.find("reported 2 finding(s)"), std::string::npos) << message;
        for (const char* part : {"#0 Writer() Worker.cpp:12", "in Writer()", "#0 Reader() Worker.cpp:12", "in Reader()"})
            EXPECT_NE(message.find(part), std::string::npos) << part << " in:\n" << message;
        // A report ends at its summary.
        EXPECT_EQ(message.find("between"), std::string::npos) << message;
        EXPECT_EQ(message.find("after"), std::string::npos) << message;
    }

    TEST(ChildProcessSanitizerReports, AnOrdinaryLineThatNamesTheSanitizerIsNoFinding)
    {
        EXPECT_TRUE(FailuresOf([] { RunUntilKilled("built with ThreadSanitizer: yes\n"); }).empty());
    }
}
