// The root's trimming mode: on only for llRestricted, with the limits of the
// configuration's LogZevLogTrimm, and only once a configuration exists. The
// configuration exists once per process: each scenario runs in its own.

#include "LogCapture.h"
#include "Support/ConfigScenario.h"

#include <gtest/gtest.h>

namespace
{
    using namespace ZevLogV2;
    using AppUtils::HLLogLevel;

    // The text of the record that node writes after text of 100 digits.
    std::wstring Written(LogTest::CapturedRoot& cap, Log& node)
    {
        // The digits repeat in tens, so the text starts with 0123456789 and ends in 56789, which
        // shows exactly what a cut has kept.
        std::string digits;
        for (int i = 0; i < 100; ++i) digits += char('0' + i % 10);
        // Clears earlier records, so the last one is the node's, and an empty result means that
        // nothing was written.
        cap.Reset();
        node.Add(*g_info, digits.c_str());
        return cap.formatter->records.empty() ? std::wstring() : cap.formatter->records.back().m_text;
    }

    TEST(ZevLogTrimm, RestrictedModeCutsWithTheConfiguredLimits)
    {
        TestSupport::RunConfigScenarios({
            {"limits from config.ini", std::string("LogZevLogTrimm = 10/5\n"),
             [](const TestSupport::ConfigFolder& dir, TestSupport::ChildChecks& checks) {
                 LogTest::CapturedRoot cap;
                 Log node(cap.root.RootNode(), "N");
                 // Without a configuration there are no limits to read. The call is allowed but
                 // has no effect, and the mode has to be set again once the configuration exists.
                 cap.root.SetTrimmMode(HLLogLevel::llRestricted);
                 checks.ExpectEq(Written(cap, node).size(), std::size_t(100), "no configuration yet: untouched");

                 AppUtils::AppConfigInstanceSet(dir.Params());
                 cap.root.SetTrimmMode(HLLogLevel::llRestricted);
                 // With 10/5 the first 10 and the last 5 characters stay, and 100 - 15 = 85 are
                 // reported as cut.
                 checks.ExpectEq(Written(cap, node), std::wstring(L"0123456789\n<-Cut 85 symbols->\n56789"), "trimmed");
                 cap.root.SetTrimmMode(HLLogLevel::llNoLim);
                 checks.ExpectEq(Written(cap, node).size(), std::size_t(100), "llNoLim");
                 cap.root.SetTrimmMode(HLLogLevel::llRestricted);
                 // 10 kept, a line break, 18 for the cut mark, a line break and 5 kept make 35.
                 checks.ExpectEq(Written(cap, node).size(), std::size_t(35), "on again");
                 cap.root.SetTrimmMode(HLLogLevel::llDisabled);
                 checks.ExpectEq(Written(cap, node).size(), std::size_t(100), "llDisabled");
                 checks.Finish();
             }},
            {"malformed limits", std::string("LogZevLogTrimm = 10\n"),
             [](const TestSupport::ConfigFolder& dir, TestSupport::ChildChecks& checks) {
                 LogTest::CapturedRoot cap;
                 Log node(cap.root.RootNode(), "N");
                 AppUtils::AppConfigInstanceSet(dir.Params());
                 try
                 {
                     // The value has one part where two are needed. A bad setting is reported by
                     // an exception, not by ending the process, and the message quotes the value.
                     cap.root.SetTrimmMode(HLLogLevel::llRestricted);
                     checks.Expect(false, "accepted");
                 }
                 catch (const std::exception& e)
                 {
                     checks.ExpectContains(e.what(), "Bad trimming limits '10': sl.size() == 2", "refusal");
                 }
                 // A refused change must leave the root usable and the text whole.
                 checks.ExpectEq(Written(cap, node).size(), std::size_t(100), "trimming stays off");
                 checks.Finish();
             }},
        });
    }
}
