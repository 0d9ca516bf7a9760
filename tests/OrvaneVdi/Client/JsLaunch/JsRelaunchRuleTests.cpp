// The relaunch rule: when the local media application fails, the first
// failure relaunches it and a failure within 15.001 s of the previous one
// ends the client, on a steady clock that the tests set. Then the same rule
// driving handles of media-app, as the client does.

#include "LaunchTestKit.h"

#include "OrvaneVdi/Client/JsLaunch/JsMediaHandle.h"
#include "OrvaneVdi/Client/JsLaunch/JsRelaunchRule.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgObject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    using namespace std::chrono_literals;
    using OrvaneVdi::Client::JsRelaunchRule;
    using Decision = JsRelaunchRule::Decision;
    using Clock = JsRelaunchRule::Clock;

    // A clock that gives the listed times, one a call, from a fixed start.
    class ListedClock
    {
    public:
        explicit ListedClock(std::vector<Clock::duration> times) : m_times(std::move(times)) {}

        JsRelaunchRule::NowFn Fn()
        {
            return [this] { return Clock::time_point(1000h) + m_times.at(m_next++); };
        }

    private:
        std::vector<Clock::duration> m_times;
        std::size_t m_next = 0;
    };

    TEST(JsRelaunchRule, DistanceToThePreviousFailureDecides)
    {
        struct Case
        {
            const char* name;
            std::vector<Clock::duration> failures;
            std::vector<Decision> decisions;
        };
        const auto R = Decision::Relaunch;
        const auto E = Decision::Exit;
        const std::vector<Case> cases = {
            {"the first failure relaunches", {0s}, {R}},
            {"second failure 10 s later ends", {0s, 10s}, {R, E}},
            {"second failure 16 s later relaunches", {0s, 16s}, {R, R}},
            {"exactly 15.001 s relaunches", {0s, 15001ms}, {R, R}},
            {"one nanosecond less ends", {0s, 15001ms - 1ns}, {R, E}},
            {"measured from the previous failure, not the first", {0s, 16s, 20s}, {R, R, E}},
            {"an ending failure still counts as the previous one", {0s, 10s, 26s, 40s}, {R, E, R, E}},
            {"a clock that goes back counts as too close", {20s, 0s}, {R, E}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            ListedClock clock(c.failures);
            JsRelaunchRule rule(clock.Fn());
            std::vector<Decision> decisions;
            for (std::size_t i = 0; i < c.failures.size(); ++i) decisions.push_back(rule.OnFailure());
            EXPECT_EQ(decisions, c.decisions);
        }
    }

    // The client in miniature: every error report of its handle goes through
    // the rule; a relaunch is posted, and makes a new handle in place of the
    // old one. Reports go to `reports` as "relaunch <text>" or "exit <text>".
    class Owner : public iCore::MsgObject
    {
    public:
        Owner(ZevLogV2::Log& log, JsRelaunchRule::NowFn now, TestSupport::Journal& reports)
            : m_log(log), m_rule(std::move(now)), m_reports(reports)
        {
            Launch();
        }

    private:
        void Launch()
        {
            m_handle.reset();
            m_handle = OrvaneVdi::Client::CreateJsMediaHandle({m_log, 1, [this](const std::wstring& text) { OnError(text); }});
        }

        void OnError(const std::wstring& text)
        {
            const bool relaunch = m_rule.OnFailure() == Decision::Relaunch;
            m_reports.Add(std::string(relaunch ? "relaunch " : "exit ") + Utils::WstringToUtf8(text));
            if (relaunch) PutFunctor([this] { Launch(); });
        }

        ZevLogV2::Log& m_log;
        JsRelaunchRule m_rule;
        TestSupport::Journal& m_reports;
        std::unique_ptr<Utils::IVirtualDestroy> m_handle;
    };

    TEST(JsRelaunchRule, DrivesRelaunchesOfTheApplication)
    {
        LaunchTest::RunScenarios({
            {"fails at 0 s and 10 s: one relaunch, then the end", [](const std::string& d, TestSupport::ChildChecks& checks)
            {
                const LaunchTest::AppFolders folders(d, LaunchTest::IniLine("OrvVdiJsExe", LaunchTest::MediaApp()));
                // Nobody listens on port 1: each media-app ends at once.
                setenv("MEDIA_APP_WAIT_MS", "0", 1);
                ListedClock clock({0s, 10s});
                LaunchTest::LauncherHost host;
                host.Make([&](ZevLogV2::Log& log) { return std::make_unique<Owner>(log, clock.Fn(), host.reports); });
                checks.Expect(BridgeTest::WaitEntry(host.reports, "exit ") >= 0, "the second failure ends");
                checks.ExpectEq(host.reports.Entries(),
                                std::vector<std::string>{
                                    "relaunch JsLauncher process has been unexpectedly terminated",
                                    "exit JsLauncher process has been unexpectedly terminated"},
                                "decisions");
                checks.ExpectEq(BridgeTest::CountEntries(host.log.lines, "Process started, pid: "), 2u, "two launches");
            }},
        });
    }
}
