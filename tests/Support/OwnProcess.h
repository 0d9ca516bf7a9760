#pragma once
// TestSupport::RunInOwnProcess: runs one scenario in a process of its own.
// The configuration, its instance pointer and the extension registry exist
// once per process, so a scenario that builds a configuration cannot share a
// process with another one. The scenario runs in a GoogleTest death-test
// child (the binary re-executed up to that point) and checks its outcome
// through TestSupport::ChildChecks: each failed check is written on standard
// error, and the child exits with 0 only when every check held. The parent's
// test fails otherwise and shows the child's standard error.
//
//   RunInOwnProcess([&](ChildChecks& checks) {
//       const AppUtils::AppConfig& cfg = AppUtils::AppConfigInstanceSet(params);
//       checks.ExpectEq(cfg.m_logToCout.Value(), true, "LogToCout");
//   });
//
// Call it from a test body on the test's main thread; the body runs on the
// child's main thread.

#include <boost/optional/optional_io.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace TestSupport
{
    class ChildChecks
    {
    public:
        void Expect(bool condition, const std::string& what);

        template<class TActual, class TExpected>
        void ExpectEq(const TActual& actual, const TExpected& expected, const std::string& what)
        {
            if (actual == expected) return;
            Fail(what + ": got " + testing::PrintToString(actual) + ", expected " + testing::PrintToString(expected));
        }

        void ExpectContains(const std::string& text, const std::string& part, const std::string& what);

        // Ends the child: exit code 0 when every check held, 1 otherwise.
        [[noreturn]] void Finish() const;

    private:
        void Fail(const std::string& text);

        int m_failures = 0;
    };

    void RunInOwnProcess(const std::function<void(ChildChecks&)>& body);
}
