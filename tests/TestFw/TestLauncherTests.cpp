// The launcher: what each command line runs, prints and tells the outputs;
// retries; failures that leave the run; the fatal misuses of registration.

#include "TestFwFixture.h"

#include "ESS/ErrorsSubsystem.h"
#include "TestFw/CallAdapters.h"
#include "TestFw/SingleTest.h"
#include "Utils/TutAssert.h"

#include "Support/DeathTest.h"
#include "Support/ProcessStartup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using namespace TestFwTests;
    using testing::ElementsAre;
    using testing::ElementsAreArray;
    using testing::HasSubstr;

    // The initialiser makes the call, so Register runs during static initialisation, before main
    // starts the tests. Nothing in this file reads the bool.
    const bool g_startup = TestSupport::ProcessStartup::Register();


    // A launcher with group "G" (tests "pass", "0", "5x") and an empty group
    // "Empty"; every test run is written to m_ran.
    struct TwoGroups
    {
        TwoGroups() : launcher(output)
        {
            // Constructing a group registers it with the launcher it is given. The pointer is kept
            // to add tests and to read m_fullRuns later; the fixture deletes no group.
            group = new ScriptedGroup(launcher, "G");
            for (const char* name : {"pass", "0", "5x"})
            {
                // The name is captured by value because the functor runs long after the loop
                // variable is gone. Capturing this ties the functors to this very object, so a
                // copy of the fixture would still write to the original's ran. The order of adding
                // sets the numbers: "pass" is 1, "0" is 2, "5x" is 3.
                group->Add(name, [this, name] { ran.push_back(name); });
            }
            new ScriptedGroup(launcher, "Empty");
        }

        // Must stay declared before launcher, which is built on it: members are constructed in
        // this order and destroyed in reverse, so the output exists for the launcher's whole life.
        RecordingOutput output;
        TestFw::TestLauncher launcher;
        ScriptedGroup* group;
        std::vector<std::string> ran;
    };

    // Compared as a whole with what the launcher prints, so the program name, the spacing and the
    // closing blank line all count.
    const std::string c_usage =
        "Usage for TestFwTests: \n"
        "  Run all tests: TestFwTests all\n"
        "  List all groups: TestFwTests list\n"
        "  List all groups and tests: TestFwTests listfull\n"
        "  Run one group: TestFwTests GroupName\n"
        "  Run one test: TestFwTests GroupName TestNumber/TestName\n"
        "\n";

    struct CommandCase
    {
        std::vector<std::string> words;
        std::string printed;
        std::vector<std::string> ran;
        // How often group G was run as a whole. It is 1 for "all" and for the group's name alone,
        // and stays 0 when one test is picked, even though a test ran.
        int fullGroupRuns;
    };

    TEST(TestLauncher, CommandLineSelectsWhatRunsAndRefusesWhatMatchesNothing)
    {
        // Numbers count from 1 and are tried before names. So "2" and " 2" run the second test,
        // the one named "0", and "+3" runs the third. "0" is no test's number and falls back to
        // the name, which is again the second test. Group and test names match by exact case, as
        // "g" and "Pass" show.
        const std::vector<CommandCase> cases = {
            {{}, c_usage, {}, 0},
            {{"G", "1", "extra"}, c_usage, {}, 0},
            {{"list"}, "G (tests 3)\nEmpty (tests 0)\n", {}, 0},
            {{"listfull"}, "G (tests 3)\n    #1 \"pass\"\n    #2 \"0\"\n    #3 \"5x\"\nEmpty (tests 0)\n", {}, 0},
            {{"all"}, "", {"pass", "0", "5x"}, 1},
            {{"G"}, "", {"pass", "0", "5x"}, 1},
            {{"g"}, "Group g not found\n", {}, 0},
            {{"G", "2"}, "", {"0"}, 0},
            {{"G", " 2"}, "", {"0"}, 0},
            {{"G", "+3"}, "", {"5x"}, 0},
            {{"G", "pass"}, "", {"pass"}, 0},
            // 0 looks the test up by name: the test named "0".
            {{"G", "0"}, "", {"0"}, 0},
            // A name that starts with digits reads as its number.
            {{"G", "5x"}, "Test '5x' not found\n", {}, 0},
            {{"G", "4"}, "Test '4' not found\n", {}, 0},
            {{"G", "-1"}, "Test '-1' not found\n", {}, 0},
            // Past the int range: never wraps onto a test.
            {{"G", "4294967297"}, "Test '4294967297' not found\n", {}, 0},
            {{"G", "99999999999999999999999"}, "Test '99999999999999999999999' not found\n", {}, 0},
            {{"G", "-99999999999999999999999"}, "Test '-99999999999999999999999' not found\n", {}, 0},
            {{"G", "Pass"}, "Test 'Pass' not found\n", {}, 0},
            {{"Nope", "1"}, "Group Nope not found\n", {}, 0},
            {{"Empty", "1"}, "Test '1' not found\n", {}, 0},
        };
        for (const CommandCase& c : cases)
        {
            SCOPED_TRACE(testing::PrintToString(c.words));
            // A new fixture for each row: ran, the recorded events and m_fullRuns add up over
            // runs, so a shared one would carry the results of earlier rows into later ones.
            TwoGroups fixture;
            CoutCapture out;
            fixture.launcher.Run(Args(c.words));
            EXPECT_EQ(out.Text(), c.printed);
            EXPECT_EQ(fixture.ran, c.ran);
            EXPECT_EQ(fixture.group->m_fullRuns, c.fullGroupRuns);
            // Outputs hear of a run only when something ran.
            EXPECT_EQ(fixture.output.m_events.empty(), c.ran.empty());
        }
    }

    TEST(TestLauncher, OutputsHearEveryRunGroupAndTestInOrder)
    {
        TwoGroups fixture;
        fixture.launcher.Run(Args({"all"}));
        // A group without tests is still announced and closed, so "Empty" has its pair of events
        // with nothing between them.
        EXPECT_THAT(fixture.output.m_events,
                    ElementsAre("run+", "group+ G", "test+ pass", "test- pass ok", "test+ 0", "test- 0 ok",
                                "test+ 5x", "test- 5x ok", "group- G", "group+ Empty", "group- Empty", "run-"));

        // A second fixture, since the events of the first run would otherwise stand before these.
        TwoGroups single;
        single.launcher.Run(Args({"G", "3"}));
        // One selected test is still wrapped in the run and group events, but the group that was
        // not selected is not mentioned.
        EXPECT_THAT(single.output.m_events,
                    ElementsAre("run+", "group+ G", "test+ 5x", "test- 5x ok", "group- G", "run-"));
    }

    TEST(TestLauncher, FailedTestIsRecordedAndTheRunGoesOn)
    {
        RecordingOutput output;
        TestFw::TestLauncher launcher(output);
        auto* group = new ScriptedGroup(launcher, "G");
        // The text of the condition becomes the failure message, so a change to this expression
        // must be repeated in the expected events below.
        group->Add("check", [] { TUT_ASSERT(1 + 1 == 3); });
        group->Add("std", [] { throw std::runtime_error("plain failure"); });
        group->Add("after", [] {});
        launcher.Run(Args({"G"}));

        EXPECT_THAT(output.m_events, ElementsAre("run+", "group+ G", "test+ check", "test- check fail: 1 + 1 == 3",
                                                 "test+ std", "test- std fail: plain failure", "test+ after",
                                                 "test- after ok", "group- G", "run-"));
        // ASSERT stops here on a wrong count, because the lines below index into the vector.
        ASSERT_EQ(output.m_results.size(), 3u);
        // The text of a type's name depends on the compiler, so the expected value comes from
        // typeid as well and is not spelled out.
        EXPECT_EQ(output.m_results[0].ExceptionType(), typeid(ESS::TutException).name());
        // Matches the file name and the colon only, which leaves the line number free to change
        // when this file is edited.
        EXPECT_THAT(output.m_results[0].Location(), HasSubstr("TestLauncherTests.cpp:"));
        EXPECT_EQ(output.m_results[1].ExceptionType(), typeid(std::runtime_error).name());
        // A standard exception carries no source position, so the location is empty, unlike that
        // of the failed check above.
        EXPECT_EQ(output.m_results[1].Location(), "");
        for (const auto& r : output.m_results) EXPECT_GE(r.TestingTime(), 0);
        // Failed tests do not stop the group from counting as fully run.
        EXPECT_EQ(group->m_fullRuns, 1);
    }

    struct RetryCase
    {
        // Counts all attempts, the first included: 1 means no retry.
        int tries;
        int failures;       // checks failed before the test passes
        bool passes;
        // The smaller of tries and failures + 1. For {3, 2} that is 3, the last try passing; for
        // {2, 2} it is 2, the tries running out before the pass.
        int runs;
    };

    TEST(TestLauncher, FailedCheckIsRetriedUpToTheTriesOtherFailuresAreNot)
    {
        for (const RetryCase& c : std::vector<RetryCase>{
                 {1, 0, true, 1}, {1, 1, false, 1}, {2, 1, true, 2}, {2, 2, false, 2}, {3, 2, true, 3}})
        {
            SCOPED_TRACE("tries " + std::to_string(c.tries) + ", failures " + std::to_string(c.failures));
            RecordingOutput output;
            TestFw::TestLauncher launcher(output);
            auto* group = new ScriptedGroup(launcher, "G");
            // Lives outside the functor so that it keeps counting from one try to the next, and is
            // captured by reference to be read after the run.
            int runs = 0;
            group->Add("flaky", [&] {
                ++runs;
                // With failures = 1, the first try checks 1 > 1 and fails, and the second checks 2
                // > 1 and passes.
                TUT_ASSERT(runs > c.failures);
            }, c.tries);
            launcher.Run(Args({"G", "1"}));
            EXPECT_EQ(runs, c.runs);
            // However many tries were made, the output gets one result, that of the last; failed
            // tries before it are not reported.
            ASSERT_EQ(output.m_results.size(), 1u);
            EXPECT_EQ(output.m_results[0].IsOk(), c.passes);
        }

        RecordingOutput output;
        TestFw::TestLauncher launcher(output);
        auto* group = new ScriptedGroup(launcher, "G");
        int runs = 0;
        // Three tries are allowed, yet the functor runs once: an exception that is not a failed
        // check is final at the first try.
        group->Add("std", [&] {
            ++runs;
            throw std::logic_error("no retry");
        }, 3);
        launcher.Run(Args({"G", "1"}));
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(output.m_results.at(0).IsOk());
    }

    TEST(TestLauncher, EveryWayOfAddingATestCallsItWithItsValue)
    {
        struct Calls : TestFw::TestGroup<Calls>
        {
            explicit Calls(TestFw::ILauncher& l) : TestGroup(l, "Calls") {}
            void Member() { log.push_back("member"); }
            void MemberWith(int v) { log.push_back("member " + std::to_string(v)); }
            static void Free(std::string v) { Log().push_back("free " + v); }
            static std::vector<std::string>& Log()
            {
                // A static inside a function, because a local class cannot have static data
                // members. Free has no object to write to, so the log has to be reachable without
                // one.
                static std::vector<std::string> log;
                return log;
            }
            // Refers to the same static vector, so the member functions and the functor write to
            // one log with Free and the order of all five calls can be compared.
            std::vector<std::string>& log = Log();
        };
        // The static log outlives the test, so entries of an earlier run in the same process must
        // be removed.
        Calls::Log().clear();
        RecordingOutput output;
        TestFw::TestLauncher launcher(output);
        auto* group = new Calls(launcher);
        group->AddMethod("m", &Calls::Member);
        group->AddMethodEx("mp", &Calls::MemberWith, 7);
        group->AddEx("fp", &Calls::Free, std::string("x"));
        group->Add("f", [group] { group->log.push_back("functor"); });
        // The longer way: the caller makes the test object itself, with an adapter that binds
        // MemberWith to this group and the value 9. It is added last and so gets index 4.
        group->Register(std::make_unique<TestFw::SingleTest>(
            *group, "r", std::make_unique<Utils::VIMethodWithParam<Calls, int>>(&Calls::MemberWith, *group, 9), 1));
        launcher.Run(Args({"Calls"}));
        EXPECT_THAT(Calls::Log(), ElementsAre("member", "member 7", "free x", "functor", "member 9"));
        // getTest takes an index from 0, while test numbers start at 1, so index 4 holds test 5.
        EXPECT_EQ(group->getTest(4)->getTestNumber(), 5);
        EXPECT_EQ(group->getTest(1)->getGroupName(), "Calls");
        EXPECT_EQ(&group->getBase(), group);
    }

    TEST(TestLauncher, ExceptionOfAnotherTypePassesOutToTheHost)
    {
        RecordingOutput output;
        TestFw::TestLauncher launcher(output);
        auto* group = new ScriptedGroup(launcher, "G");
        group->Add("int", [] { throw 42; });
        // An int does not derive from std::exception, so unlike the failures in the tests above it
        // is not turned into a result but leaves Run.
        EXPECT_THROW(launcher.Run(Args({"G", "1"})), int);
        // The events stop at the start of the test: no closing event is sent for the test, the
        // group or the run.
        EXPECT_THAT(output.m_events, ElementsAre("run+", "group+ G", "test+ int"));
    }

    // An output that throws when told of a completed test.
    template<class TException>
    class ThrowingOutput : public RecordingOutput
    {
    public:
        void TestCompleted(TestFw::ISingleTest& t, const TestFw::TestResult& r) override
        {
            // Records first, so the completion is noted before the exception leaves. The throw
            // comes from the output and not from the test body, which has already finished.
            RecordingOutput::TestCompleted(t, r);
            ESS::DoException<TException>(L"watch <failed>", ESS_HERE);
        }
    };

    TEST(TestLauncher, FailureLeavingTheRunEndsTheProcessNamingGroupAndTest)
    {
        // The parameter is auto& so that one body serves both instantiations of ThrowingOutput,
        // which are different types.
        auto runWith = [](auto& failingOutput) {
            RecordingOutput first;
            TestFw::TestLauncher launcher(first);
            launcher.AddOutput(failingOutput);
            auto* group = new ScriptedGroup(launcher, "Grp");
            // The test itself passes. The expected message still names it, because the output
            // fails while being told of this test's completion.
            group->Add("tst", [] {});
            launcher.Run(Args({"Grp"}));
        };
        TestSupport::ExpectDeaths({
            {"verification",
             [&] {
                 ThrowingOutput<TestFw::TestLauncher::VerificationException> out;
                 runWith(out);
             },
             SIGTERM,
             HasSubstr("TestFw raised exception in group 'Grp' in test 'tst'\nwatch <failed>")},
            {"std::exception",
             [&] {
                 // A different exception type from the row above, with the same expected end and
                 // message.
                 ThrowingOutput<ESS::Exception> out;
                 runWith(out);
             },
             SIGTERM,
             HasSubstr("TestFw raised exception in group 'Grp' in test 'tst'\nwatch <failed>")},
        });
    }

    TEST(TestLauncher, RegistrationMisuseIsFatal)
    {
        RecordingOutput output;
        TestSupport::ExpectDeaths({
            {"null group", [&] { TestFw::TestLauncher(output).RegisterGroup(nullptr); }, SIGTERM,
             HasSubstr("pGroup != 0")},
            {"duplicate group, first empty",
             [&] {
                 TestFw::TestLauncher launcher(output);
                 // This group has no tests, and its name is taken all the same: the second
                 // registration fails on the name alone.
                 new ScriptedGroup(launcher, "G");
                 new ScriptedGroup(launcher, "G");
             },
             SIGTERM, HasSubstr("FindByName(pGroup->getName()) == 0")},
            {"duplicate test",
             [&] {
                 TestFw::TestLauncher launcher(output);
                 auto* g = new ScriptedGroup(launcher, "G");
                 g->Add("t", [] {});
                 g->Add("t", [] {});
             },
             SIGTERM, HasSubstr("FindByName(p->getName()) == 0")},
            {"empty test name",
             [&] {
                 TestFw::TestLauncher launcher(output);
                 (new ScriptedGroup(launcher, "G"))->Add("", [] {});
             },
             SIGTERM, HasSubstr("m_name.size() > 0")},
            {"null call",
             [&] {
                 TestFw::TestLauncher launcher(output);
                 auto* g = new ScriptedGroup(launcher, "G");
                 // The constructor alone must fail; the test is never registered or run.
                 TestFw::SingleTest(*g, "t", nullptr, 1);
             },
             SIGTERM, HasSubstr("m_pInvoke != 0")},
            {"same output twice",
             [&] {
                 TestFw::TestLauncher launcher(output);
                 // The constructor has already added this output, so a single AddOutput makes the
                 // duplicate.
                 launcher.AddOutput(output);
             },
             SIGTERM, HasSubstr("Find(pOutputter) < 0")},
            {"test index past the end",
             [&] {
                 // No test is added, so index 0 already equals the size and 0 < 0 fails.
                 TestFw::TestLauncher launcher(output);
                 (new ScriptedGroup(launcher, "G"))->getTest(0);
             },
             SIGTERM, HasSubstr("index < (int)m_tests.size()")},
            {"placeholder test run", [] { TestFw::SingleTestDummi().Run(); }, SIGTERM, HasSubstr("Unimplemented!")},
            {"message of a passed test",
             [] {
                 TestFw::SingleTestDummi t;
                 // A result built from the test alone counts as passed, and a message may be asked
                 // only of a failed one.
                 TestFw::TestResult(&t).ExceptionMsg();
             },
             SIGTERM, HasSubstr("!m_testOK")},
        });
    }

    TEST(TestLauncher, NegativeTestIndexThrowsOutOfRange)
    {
        RecordingOutput output;
        TestFw::TestLauncher launcher(output);
        auto* group = new ScriptedGroup(launcher, "G");
        group->Add("t", [] {});
        // -1 is less than the size 1, so it meets the condition that is fatal for an index past
        // the end. The outcome is an exception the caller can catch.
        EXPECT_THROW(group->getTest(-1), std::out_of_range);
    }
}
