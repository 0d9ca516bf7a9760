// The survivable-check self-test: fatal at its first report under the
// default hook; under a hook that disables assertions it reports every case
// with its information and ends in ESS::NoReturnException.

#include "ESS/EssAssertElse.h"
#include "ESS/Exceptions.h"
#include "TestFw/EssAssertElseTests.h"
#include "Utils/StringUtils.h"

#include "Support/DeathTest.h"
#include "Support/OwnProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace
{
    using testing::HasSubstr;

    // The process must end at index 1, the first index outside a list of one element; the later
    // cases are reached only under a hook that turns assertions off.
    TEST(EssAssertElseTests, DefaultHookMakesTheFirstOutOfRangeLookUpFatal)
    {
        TestSupport::ExpectDeath([] { ESS::RunEssAssertElseTests(); }, SIGTERM,
                                 TestSupport::ContainsInOrder({"Assertion 'index < m_list.size()' failed at '",
                                                               "; info 'bad index 1 for size 1'"}));
    }

    // Disables assertions and keeps every report.
    class RecordingHook : public ESS::AssertElse::IHook
    {
    public:
        // With false the failed check returns to its caller, which lets the run go on to the next
        // case.
        bool EnableAssertions() override { return false; }
        bool NeedInformation(const ESS::CppLocation&) override { return true; }
        // Kept as UTF-8 so that the reports compare with narrow literals.
        void PutInformation(const std::wstring& text) override { m_reports.push_back(Utils::WstringToUtf8(text)); }

        std::vector<std::string> m_reports;
    };

    // Cuts the information out of a report: "...; info '42'; stack:\n..." gives "42", and an empty
    // information gives "". The report must hold both markers.
    std::string Info(const std::string& report)
    {
        // 8 is the length of "; info '", so begin is the first character of the information.
        const std::size_t begin = report.find("; info '") + 8;
        return report.substr(begin, report.find("'; stack:\n") - begin);
    }

    TEST(EssAssertElseTests, HookWithoutAssertionsGetsEveryReportAndTheRunEndsInNoReturn)
    {
        // The hook is set for the whole process and not put back, so the run gets a process of its
        // own. The hook is static so that it outlives this lambda for as long as that process may
        // still report.
        TestSupport::RunInOwnProcess([](TestSupport::ChildChecks& checks) {
            static RecordingHook hook;
            ESS::AssertElse::SetHook(hook);
            bool noReturn = false;
            try
            {
                ESS::RunEssAssertElseTests();
            }
            catch (const ESS::NoReturnException& e)
            {
                // Stays false when the run returns normally or the exception carries another
                // message, so both fail the check below.
                noReturn = e.Msg() == L"No return!";
            }
            checks.Expect(noReturn, "ends in NoReturnException \"No return!\"");

            std::vector<std::string> infos;
            for (const std::string& report : hook.m_reports) infos.push_back(Info(report));
            // One round of variations: an empty information, then six times "42". The list
            // expected is 3 look-up reports and two such rounds, 3 + 2 * 7 = 17 entries, compared
            // in order.
            const std::vector<std::string> variations = {"", "42", "42", "42", "42", "42", "42"};
            std::vector<std::string> expected = {"bad index 1 for size 1", "bad index 2 for size 1", ""};
            expected.insert(expected.end(), variations.begin(), variations.end());
            expected.insert(expected.end(), variations.begin(), variations.end());
            checks.ExpectEq(infos, expected, "information of each report");
            // at() throws when nothing was reported, where operator[] would read past the end.
            checks.ExpectContains(hook.m_reports.at(0), "Assertion 'index < m_list.size()' failed at '",
                                  "first report");
        });
    }
}
