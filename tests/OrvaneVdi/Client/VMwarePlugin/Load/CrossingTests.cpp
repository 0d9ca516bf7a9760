// The verdict on a burst's crossing (Crossing.h), on made-up lines of the two
// applications: each message arrives once or is answered once with an
// "error", never both, never twice; up to the host's lost writes may do
// neither, and only after the last one that arrived; order and text hold.
// And the wait for it, on two small shell programs that print those lines:
// a second outcome of a message that comes after every message had one is
// judged too.

#include "Crossing.h"

#include "Support/ChildProcess.h"
#include "Support/WaitUntil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using TestSupport::ChildProcess;

    TEST(LoadCrossing, EachMessageArrivesOnceOrIsAnsweredOnce)
    {
        struct Case
        {
            std::string name;
            std::vector<std::string> got;     // the receiving application's lines
            std::vector<std::string> errors;  // the sending one's
            std::size_t count;                // messages from 100 on
            std::size_t lost;                 // the host's lost writes
            bool passes;
            LoadTest::Crossing figures;       // {delivered, answered, neither}
        };
        const std::vector<Case> cases = {
            {"every one arrived, in order", {"got 100", "got 101", "got 102", "got 99", "got 103"}, {}, 3, 0, true,
             {3, 0, 0}},
            {"one answered, the others arrived", {"got 100", "got 102"}, {"error-for 101"}, 3, 0, true, {2, 1, 0}},
            {"one answered twice", {"got 100", "got 102"}, {"error-for 101", "error-for 101"}, 3, 0, false,
             {2, 1, 0}},
            {"one arrived twice", {"got 100", "got 101", "got 101", "got 102"}, {}, 3, 0, false, {3, 0, 0}},
            {"one arrived and was answered", {"got 100", "got 101", "got 102"}, {"error-for 101"}, 3, 0, false,
             {3, 1, 0}},
            {"one answered twice and arrived", {"got 100", "got 101", "got 102"}, {"error-for 101", "error-for 101"},
             3, 5, false, {3, 1, 0}},
            {"the last ones lost, within the host's lost writes", {"got 100", "got 101"}, {}, 4, 2, true, {2, 0, 2}},
            {"more doing neither than the host lost", {"got 100"}, {}, 4, 2, false, {1, 0, 3}},
            {"one missing before one that arrived", {"got 100", "got 102"}, {}, 3, 1, false, {2, 0, 1}},
            {"out of order", {"got 101", "got 100"}, {}, 2, 0, false, {2, 0, 0}},
            {"a text changed", {"got 100", "got 101 bad"}, {}, 2, 0, false, {2, 0, 0}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            LoadTest::Crossing crossing;
            const testing::AssertionResult verdict =
                LoadTest::JudgeCrossing(c.got, c.errors, 100, c.count, c.lost, crossing);
            EXPECT_EQ(bool(verdict), c.passes) << verdict.message();
            EXPECT_EQ(crossing.delivered, c.figures.delivered);
            EXPECT_EQ(crossing.answered, c.figures.answered);
            EXPECT_EQ(crossing.neither, c.figures.neither);
        }
    }

    TEST(LoadCrossing, AnOutcomeThatComesAfterEveryMessageHadOneIsJudgedToo)
    {
        // Each application's script; a "sleep" makes its line come late.
        struct Case
        {
            std::string name;
            std::string to;    // the receiving application
            std::string from;  // the sending one
            bool passes;
            std::string says;  // part of the verdict's message
        };
        const std::string gotBoth = "printf 'got 100\\ngot 101\\n'";
        const std::vector<Case> cases = {
            {"a second arrival, late", gotBoth + "; sleep 0.1; echo 'got 100'", ":", false,
             "message 100 arrived 2 times and got 0 errors"},
            {"an error, late, for one that arrived", gotBoth, "sleep 0.1; echo 'error-for 101'", false,
             "message 101 arrived 1 times and got 1 errors"},
            {"nothing late", gotBoth, ":", true, "2 arrived, 0 answered with an error, 0 neither"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            ChildProcess from({"/bin/sh", "-c", c.from});
            ChildProcess to({"/bin/sh", "-c", c.to});
            LoadTest::Crossing crossing;
            const testing::AssertionResult verdict = LoadTest::AwaitCrossing(
                {"local", from}, {"remote", to}, 100, 2, 0, crossing, TestSupport::kWaitLimit);
            EXPECT_EQ(bool(verdict), c.passes) << verdict.message();
            EXPECT_NE(std::string(verdict.message()).find(c.says), std::string::npos) << verdict.message();
        }
    }
}
