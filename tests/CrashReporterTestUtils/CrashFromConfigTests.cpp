// The configured crash: which option texts arm it, which are refused with a
// warning instead of ending the client's start, and that an armed crash fires
// on the owner's message thread after its delay.

#include "CrashReporterTestUtils/CrashFromConfig.h"

#include "AppUtils/AppConfig.h"
#include "Support/ConfigScenario.h"
#include "Support/DeathTest.h"
#include "Support/DeathTestFolder.h"
#include "Support/Journal.h"
#include "Support/OwnProcess.h"
#include "Utils/JsonNode.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/ThreadRunnerFunc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

using testing::HasSubstr;

namespace
{
    enum class Outcome
    {
        Armed,
        Silent,     // not armed, nothing said
        Refused,    // not armed, the reason raised for the warning
    };

    std::string ToString(Outcome outcome)
    {
        switch (outcome)
        {
        case Outcome::Armed: return "armed";
        case Outcome::Silent: return "silent";
        case Outcome::Refused: return "refused";
        }
        return "?";
    }

    // The message thread of a test, its start and end waited for within the
    // tests' limit.
    iCore::ThreadRunnerFuncProfile CrashTestThread()
    {
        iCore::ThreadRunnerFuncProfile profile;
        profile.m_name = "CrashTest";
        profile.m_createTimeoutMs = static_cast<int>(TestSupport::kWaitLimit.count());
        profile.m_joinTimeoutMs = profile.m_createTimeoutMs;
        return profile;
    }

    // Runs fn on a message thread of its own and waits for it.
    void OnMsgThread(const std::function<void()>& fn)
    {
        iCore::ThreadRunnerFunc runner(CrashTestThread(), [&](iCore::MsgThread&) { fn(); });
    }

    // Longer than any delay that an option of the tests names.
    constexpr int c_pastEveryDelayMs = 50;

    // Makes the configured crash on a running message thread and keeps it
    // there until a marker that the timers fire c_pastEveryDelayMs later has
    // run on the same thread: a crash armed by mistake is due first and ends
    // the process before the marker.
    void KeepPastEveryDelay(TestSupport::ChildChecks& checks)
    {
        std::unique_ptr<CrashReporterTestUtils::CrashFromConfig> crash;
        TestSupport::Journal journal;
        iCore::ThreadRunnerFunc runner(CrashTestThread(), [&](iCore::MsgThread& thread)
        {
            crash = std::make_unique<CrashReporterTestUtils::CrashFromConfig>();
            iCore::MsgThreadFnDelayed(thread, [&]
            {
                crash.reset();
                journal.Add("past every delay");
            }, c_pastEveryDelayMs);
        });
        if (!journal.WaitForSize(1))
        {
            checks.Expect(false, "the marker ran");
            // The object stays with its thread, which never got to it.
            checks.Finish();
        }
    }

    std::string ConfigWith(const std::string& json)
    {
        return "DoCrashJSON = " + json + "\n";
    }
}

TEST(CrashFromConfig, ArmsOnlyForAUsableDelayTypeAndThread)
{
    const std::vector<std::pair<std::string, Outcome>> cases = {
        {R"({"time_ms": 5000, "thread_name": "", "crash_type": "Assert"})", Outcome::Armed},
        {R"({"time_ms": 1, "crash_type": "std"})", Outcome::Armed},
        {R"({"time_ms": 1296000000, "crash_type": "AV", "thread_name": "+u"})", Outcome::Armed},
        {R"({"time_ms": 10, "crash_type": "UDT", "thread_name": "+p"})", Outcome::Armed},
        {R"({"time_ms": 10, "crash_type": "ESS", "thread_name": "+r"})", Outcome::Armed},
        {R"({"crash_type": "Assert"})", Outcome::Silent},
        {R"({"time_ms": 0, "crash_type": "Assert"})", Outcome::Silent},
        {R"({"time_ms": -1, "crash_type": "Assert"})", Outcome::Silent},
        {R"({"time_ms": 5000})", Outcome::Silent},
        {R"({"time_ms": 5000, "crash_type": "assert"})", Outcome::Silent},
        {R"({"time_ms": 5000, "crash_type": "Nothing"})", Outcome::Silent},
        // Beyond the timer's range: narrowing first would have armed 1 ms.
        {R"({"time_ms": 1296000001, "crash_type": "Assert"})", Outcome::Refused},
        {R"({"time_ms": 3000000000, "crash_type": "Assert"})", Outcome::Refused},
        {R"({"time_ms": 4294967297, "crash_type": "Assert"})", Outcome::Refused},
        // Wrong JSON types.
        {R"({"time_ms": "5000", "crash_type": "Assert"})", Outcome::Refused},
        {R"({"time_ms": 5000.0, "crash_type": "Assert"})", Outcome::Refused},
        {R"({"time_ms": 5000, "crash_type": ["Assert"]})", Outcome::Refused},
        {R"({"time_ms": 5000, "crash_type": "Assert", "thread_name": {}})", Outcome::Refused},
        // A thread that the crasher made at the crash does not know.
        {R"({"time_ms": 5000, "crash_type": "Assert", "thread_name": "iCore"})", Outcome::Refused},
        {R"({"time_ms": 5000, "crash_type": "Assert", "thread_name": "+x"})", Outcome::Refused},
    };
    TestSupport::DeathTestFolder folder;
    TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks)
    {
        const TestSupport::ConfigFolder dir(folder.File("cfg"), boost::none);
        AppUtils::AppConfigInstanceSet(dir.Params());
        OnMsgThread([&]
        {
            CrashReporterTestUtils::CrashFromConfig crash;
            for (const auto& [text, expected] : cases)
            {
                Outcome outcome = Outcome::Silent;
                try
                {
                    outcome = crash.CheckCrash(Utils::JsonNode(Utils::LocaleStringToUnicode(text))) ? Outcome::Armed
                                                                                                    : Outcome::Silent;
                }
                catch (const Utils::JsonNode::Error&)
                {
                    outcome = Outcome::Refused;
                }
                checks.ExpectEq(ToString(outcome), ToString(expected), text);
            }
        });
    });
}

TEST(CrashFromConfig, AnOptionThatCannotBeHonouredLetsTheClientStart)
{
    const std::vector<std::string> options = {
        "",
        "not json",
        "5000",
        R"({"time_ms": "soon", "crash_type": "Assert"})",
        R"({"time_ms": 3000000000, "crash_type": "Assert"})",
        R"({"time_ms": 1, "crash_type": "Assert", "thread_name": "Main"})",
    };
    std::vector<TestSupport::ConfigScenario> scenarios;
    for (const std::string& option : options)
    {
        scenarios.push_back({option, ConfigWith(option),
                             [](const TestSupport::ConfigFolder& dir, TestSupport::ChildChecks& checks)
        {
            AppUtils::AppConfigInstanceSet(dir.Params());
            KeepPastEveryDelay(checks);
        }});
    }
    TestSupport::RunConfigScenarios(scenarios);
}

TEST(CrashFromConfig, FiresOnTheOwnerThreadAfterTheDelay)
{
    TestSupport::DeathTestFolder folder;
    struct Case
    {
        std::string json;
        int signal;
        std::vector<std::string> stderrParts;
    };
    const std::vector<Case> cases = {
        {R"({"time_ms": 20, "thread_name": "", "crash_type": "Assert"})", SIGTERM,
         {"Winter is coming...", "CrashTest"}},
        {R"({"time_ms": 20, "thread_name": "+u", "crash_type": "LogAlive"})", SIGTERM, {"is dead", "CrashInRawThread"}},
        {R"({"time_ms": 20, "crash_type": "AV"})", SIGILL, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.json);
        TestSupport::ExpectDeath(
            [&]
            {
                const TestSupport::ConfigFolder dir(folder.File(std::to_string(i)), ConfigWith(c.json));
                AppUtils::AppConfigInstanceSet(dir.Params());
                iCore::ThreadRunnerFuncProfile profile = CrashTestThread();
                profile.m_noBreakOnExit = 1;   // the crash ends the process; the runner never joins
                iCore::ThreadRunnerFunc runner(profile, [](iCore::MsgThread&)
                                               { new CrashReporterTestUtils::CrashFromConfig(); });
            },
            c.signal, TestSupport::ContainsInOrder(c.stderrParts));
    }
}
