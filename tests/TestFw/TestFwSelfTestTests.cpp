// The framework's own group "TestFwSelf", run the ways a host runs it.

#include "TestFwFixture.h"

#include "TestFw/StdOutput.h"
#include "TestFw/TestFwSelfTest.h"
#include "TestFw/TestVerification.h"

#include "Support/DeathTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using namespace TestFwTests;
    using testing::HasSubstr;


    // Drives all eight tests with two outputs attached, the console text and the watchdog, which
    // must not step in while the group runs within its default timeout.
    TEST(TestFwSelf, WholeGroupPassesUnderTheWatchdog)
    {
        std::ostringstream text;
        TestFw::StdOutput output(text);
        TestFw::TestVerification watchdog(TestFw::TestVerification::DefaultTimeout());
        TestFw::TestLauncher launcher(output);
        launcher.AddOutput(watchdog);
        // Registration comes before Run, which looks the group up by its name.
        TestFw::RegisterTestGroup(launcher);
        launcher.Run(Args({"TestFwSelf"}));
        EXPECT_EQ(text.str(), "TestFwSelf: \n"
                              "\tTUT assert on first try: .\n"
                              "\tSimple method: .\n"
                              "\tMethod with one param: .\n"
                              "\tMethod with one param ptr: .\n"
                              "\tMethod of object: .\n"
                              "\tMethod of object with param: .\n"
                              "\tTestFwOutputtersList test: .\n"
                              "\tTestVerification tests: .\n"
                              "\n"
                              "tests summary: ok:8\n");
    }

    // One registration serves three runs, choosing a test by number, by number again and by name.
    // "1" and "TUT assert on first try" are the same test, the first of the group, so it has to
    // pass a second time.
    TEST(TestFwSelf, SingleTestsPassAloneAndTheRetriedTestPassesTwice)
    {
        std::ostringstream text;
        TestFw::StdOutput output(text);
        TestFw::TestLauncher launcher(output);
        TestFw::RegisterTestGroup(launcher);
        for (const auto& words : std::vector<std::vector<std::string>>{
                 {"TestFwSelf", "2"}, {"TestFwSelf", "1"}, {"TestFwSelf", "TUT assert on first try"}})
        {
            // Without this the text would pile up over the runs and the message on failure would
            // show them all.
            text.str("");
            launcher.Run(Args(words));
            // Only the end is compared, as the test's name in front of it differs from run to run.
            // "ok:1" shows that one test ran, not the group.
            EXPECT_THAT(text.str(), testing::EndsWith(": .\n\ntests summary: ok:1\n")) << text.str();
        }
    }

    // The run of test 2 alone ends normally, as the test above shows, but leaves its count behind.
    // The whole run then adds its own, and the check for exactly 6 fails.
    TEST(TestFwSelf, SecondWholeRunInOneRegistrationFailsTheCounterCheck)
    {
        // The group's final check sees the counter of both runs.
        TestSupport::ExpectDeath(
            [] {
                // All of it is built inside the lambda, so the extra counts stay in the process
                // that dies and cannot reach other tests.
                std::ostringstream text;
                TestFw::StdOutput output(text);
                TestFw::TestLauncher launcher(output);
                TestFw::RegisterTestGroup(launcher);
                launcher.Run(Args({"TestFwSelf", "2"}));
                launcher.Run(Args({"TestFwSelf"}));
            },
            SIGTERM, HasSubstr("GCounter == 6"));
    }

    TEST(TestFwSelf, SelfTestPrintsOnlyTheUsage)
    {
        CoutCapture out;
        TestFw::SelfTest();
        // rfind with position 0 matches only at the very start, so this reads as "starts with".
        EXPECT_EQ(out.Text().rfind("Usage for TestFwTests: \n", 0), 0u) << out.Text();
        EXPECT_THAT(out.Text(), testing::Not(HasSubstr("tests summary")));
    }
}
