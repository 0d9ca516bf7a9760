#pragma once
// Death-test helpers shared by every test executable. Each case runs in a
// child process of its own (gtest's "threadsafe" style re-executes the test
// binary), so process-wide state such as the exit path's flags starts fresh.
//
//  - ExpectDeath: the callable must end the process with the given signal
//    and the child's standard error must satisfy the matcher.
//  - ExpectDeathSurvivingSigterm: the child first installs a SIGTERM handler
//    that ignores the signal, as a host process may; a fatal failure must
//    still end the process, with SIGABRT after its full report.
//  - ExpectDeaths: a table of named cases.
//  - ContainsInOrder: a matcher for the standard error text: every part
//    occurs, each after the end of the previous one.
//  - ContainsTimes: the part occurs exactly that many times (without
//    overlapping).
//
// Call them from a test body on the test's main thread.

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

namespace TestSupport
{
    using StderrMatcher = testing::Matcher<const std::string&>;

    StderrMatcher ContainsInOrder(std::vector<std::string> parts);

    StderrMatcher ContainsTimes(const std::string& part, int times);

    void ExpectDeath(const std::function<void()>& fn, int signal, const StderrMatcher& stderrMatcher);

    void ExpectDeathSurvivingSigterm(const std::function<void()>& fn, const StderrMatcher& stderrMatcher);

    struct DeathCase
    {
        std::string name;
        std::function<void()> fn;
        int signal;                     // SIGTERM for a fatal assert, SIGABRT for abort()
        StderrMatcher stderrMatcher;
    };

    void ExpectDeaths(const std::vector<DeathCase>& cases);
}
