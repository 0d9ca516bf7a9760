// The console output: the exact layout of a run with and without failures,
// and a second run that starts afresh.

#include "TestFwFixture.h"

#include "ESS/Exceptions.h"
#include "TestFw/StdOutput.h"
#include "Utils/TutAssert.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <typeinfo>

namespace
{
    using namespace TestFwTests;


    // A passing test shows as a dot, a failing one as its number in the group, counted from 1: "b"
    // is the second test, hence [2=X] and #2. The details follow after the group's lines.
    TEST(StdOutput, RunWithAFailureShowsItsNumberTheFailureListAndTheSummary)
    {
        std::ostringstream text;
        TestFw::StdOutput output(text);
        TestFw::TestLauncher launcher(output);
        auto* group = new ScriptedGroup(launcher, "G");
        group->Add("a", [] {});
        group->Add("b", [] { TUT_ASSERT(2 < 1); });
        launcher.Run(Args({"G"}));

        // The text of typeid(...).name() differs between compilers, so the expected layout takes
        // it from the same expression.
        const std::string type = typeid(ESS::TutException).name();
        EXPECT_EQ(text.str(), "G: \n"
                              "\ta: .\n"
                              "\tb: [2=X]\n"
                              "\n"
                              "---> group: G, test: #2 'b'\n"
                              "Exception typeid: " + type + "\n"
                              "Exception message: 2 < 1\n"
                              "\n"
                              "\n"
                              "tests summary: exceptions:1 ok:1\n");
    }

    // One output object serves both runs. A failure or a count carried over from "F" would show up
    // as a failure block or an "exceptions:1" in the text of "P".
    TEST(StdOutput, RunWithoutFailureHasNoFailureBlockAndEachRunStartsAfresh)
    {
        std::ostringstream text;
        TestFw::StdOutput output(text);
        TestFw::TestLauncher launcher(output);
        auto* failing = new ScriptedGroup(launcher, "F");
        failing->Add("x", [] { TUT_ASSERT(false); });
        auto* passing = new ScriptedGroup(launcher, "P");
        passing->Add("a", [] {});
        passing->Add("b", [] {});

        launcher.Run(Args({"F"}));
        // Empties only the test's buffer. What the output object itself remembers is left alone,
        // and that is what the second run examines.
        text.str("");
        launcher.Run(Args({"P"}));
        EXPECT_EQ(text.str(), "P: \n\ta: .\n\tb: .\n\ntests summary: ok:2\n");
    }
}
