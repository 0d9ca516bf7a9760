/*
 * Runs a test body in a death-test child and turns its outcome into an exit code. Failed checks
 * are printed and counted without stopping the body, so one run can report several; Finish then
 * ends the child with 0 or 1, which the parent compares with 0.
 */
#include "Support/OwnProcess.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace TestSupport
{
    void ChildChecks::Expect(bool condition, const std::string& what)
    {
        if (!condition) Fail(what);
    }

    void ChildChecks::ExpectContains(const std::string& text, const std::string& part, const std::string& what)
    {
        if (text.find(part) == std::string::npos)
        {
            Fail(what + ": " + testing::PrintToString(text) + " does not contain " + testing::PrintToString(part));
        }
    }

    void ChildChecks::Finish() const
    {
        // std::_Exit need not flush stdio buffers, so this comes first.
        std::fflush(stderr);
        // Nothing of the process is torn down: the configuration lives until
        // the process ends, as in the application.
        std::_Exit(m_failures == 0 ? 0 : 1);
    }

    void ChildChecks::Fail(const std::string& text)
    {
        ++m_failures;
        std::fprintf(stderr, "CHECK FAILED: %s\n", text.c_str());
    }

    void RunInOwnProcess(const std::function<void(ChildChecks&)>& body)
    {
        const auto run = [&body]()
        {
            ChildChecks checks;
            try
            {
                body(checks);
            }
            catch (const std::exception& e)
            {
                // Counted as a failed check, so the child still reaches Finish and exits with 1.
                checks.Expect(false, std::string("unexpected exception: ") + e.what());
            }
            checks.Finish();
        };
        EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
    }
}
