// The bridge's configuration section as config.ini sees it: the 26 keys in
// order with their defaults, values taken from the file, the raw-key rule of
// Get, and the values that are refused (each scenario a process of its own:
// the configuration exists once per process).

#include "OrvaneVdi/Common/CfgParams.h"
#include "Support/ConfigScenario.h"
#include "Utils/DebugLogFile.h"
#include "Utils/StringUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    using OrvaneVdi::Common::CfgParams;
    using OrvaneVdi::Common::g_cfg;
    using TestSupport::ChildChecks;
    using TestSupport::ConfigFolder;

    // The tail of the printed configuration: the section's members in
    // declaration order, by key, with their values.
    const std::string c_defaults =
        "OrvVdiWebSocketListenPort = \"10120\"\n"
        "OrvVmwareEntry = \"\"\n"
        "OrvVdiFastExit = 0\n"
        "OrvVdiTransportType = SharedMemory\n"
        "OrvServiceStackTrace = 1\n"
        "OrvVdiJsMediaLogFolder = \"../JsLog\"\n"
        "OrvVdiJsExe = \"../../JsLauncher/launcher\"\n"
        "OrvVdiElectronExe = \"/compat/linux/usr/bin/electron\"\n"
        "OrvVdiJsApp = \"../../JsLauncher/resources/app\"\n"
        "OrvVdiJsArgs = \"{} --remote-debugging-port=8888 --start-hidden --enable-media-stream "
        "--autoplay-policy=no-user-gesture-required --no-sandbox --log-dir={} --ws-port={} "
        "--ws-reconn-interval-ms={}\"\n"
        "OrvVdiJsIgnoreErrors = 0\n"
        "OrvVdiJsReconnIntervalMs = 5000\n"
        "OrvVdiVChZipSizeThreshold = 1024\n"
        "OrvVdiTxDataFilter = \"\"\n"
        "OrvVdiWsTxDelayMs = 0\n"
        "OrvVdiWsRxDelayMs = 0\n"
        "OrvWsTcpEchoDelayMs = 0\n"
        "OrvWsTcpEchoPort = 0\n"
        "OrvVdiSrvTcpListenPort = 0\n"
        "OrvVdiCliTcpServer = \"\"\n"
        "RunWsPing = 0\n"
        "OrvVdiDiscDelayMs = 1200\n"
        "WebRtcLog = \"\"\n"
        "WebRtcHook = 1\n"
        "OrvWebRtcMode = 0\n"
        "OrvKeyValueSrvPort = 10118\n";

    // The last `size` characters, or the whole text if it is shorter.
    std::string Tail(const std::string& text, std::size_t size)
    {
        // The min keeps the unsigned subtraction from wrapping: a text of 4 with size 10 gives
        // offset 0, where 4 - 10 would become a huge offset and substr would throw.
        return text.substr(text.size() - std::min(text.size(), size));
    }

    // The first scenario has no file at all and the second has one that sets nine keys. Together
    // they separate a member's value, which falls back to its default, from Get, which answers
    // only for keys present in the file.
    TEST(CfgParams, KeysDefaultsAndTheRawKeyRule)
    {
        TestSupport::RunConfigScenarios({
            {"no file: every default, Get gives nothing", boost::none,
             [](const ConfigFolder& dir, ChildChecks& checks)
             {
                 const AppUtils::AppConfig& cfg = AppUtils::AppConfigInstanceSet(dir.Params());
                 // Only as much of the printed text as c_defaults is long gets compared, so
                 // whatever is printed before this section does not matter. A key added, removed,
                 // renamed or moved within the section breaks the match and needs the same change
                 // in c_defaults.
                 checks.ExpectEq(Tail(cfg.ToString(), c_defaults.size()), c_defaults, "keys and defaults");
                 // Counts the template as stored, with its four {} placeholders unfilled and
                 // without the quotes that the printed form puts around it.
                 checks.ExpectEq(g_cfg->m_orvVdiJsArgs.size(), 177u, "template length");
                 // The member itself reads 0 here, so the empty result is what tells an absent key
                 // from a key set to 0.
                 checks.ExpectEq(g_cfg.Get(&CfgParams::m_orvWsTcpEchoDelayMs), boost::optional<int>(),
                                 "Get of an integer");
                 checks.ExpectEq(g_cfg.Get(&CfgParams::m_orvVdiCliTcpServer), boost::optional<std::string>(),
                                 "Get of a text");
             }},
            {"values from the file", std::string("OrvVdiTransportType = Tcp\n"
                                                 "OrvVdiJsIgnoreErrors = TRUE\n"
                                                 "RunWsPing = t\n"
                                                 "WebRtcHook = False\n"
                                                 "OrvWsTcpEchoDelayMs = 0\n"
                                                 "OrvVdiWsRxDelayMs = 25\n"
                                                 "OrvVdiVChZipSizeThreshold = -1\n"
                                                 "OrvVdiCliTcpServer = 127.0.0.1:9000\n"
                                                 "OrvVdiWebSocketListenPort = \"ws://8000\"\n"),
             [](const ConfigFolder& dir, ChildChecks& checks)
             {
                 AppUtils::AppConfigInstanceSet(dir.Params());
                 // The default is SharedMemory, so this value can only come from the file.
                 checks.Expect(g_cfg->m_orvVdiTransportType == OrvaneVdi::Common::Tcp, "transport type");
                 // Boolean words are accepted in several spellings: "TRUE", "t" and "False" all
                 // convert here, while the next test shows "yes" refused.
                 checks.ExpectEq(g_cfg->m_orvVdiJsIgnoreErrors, true, "TRUE");
                 checks.ExpectEq(g_cfg->m_runWsPing, true, "t");
                 // The default is 1, so a value that was ignored would show up as true.
                 checks.ExpectEq(g_cfg->m_webRtcHook, false, "False");
                 checks.ExpectEq(g_cfg->m_OrvVdiWsRxDelayMs, 25, "the member spelled with an upper-case letter");
                 // The threshold is signed, and a value below zero is kept as written instead of
                 // being refused or clamped.
                 checks.ExpectEq(g_cfg->m_orvVdiVChZipSizeThreshold, -1, "negative threshold");
                 // Presence counts, not a difference from the default.
                 checks.ExpectEq(g_cfg.Get(&CfgParams::m_orvWsTcpEchoDelayMs), boost::optional<int>(0),
                                 "Get of a key holding the default");
                 checks.ExpectEq(g_cfg.Get(&CfgParams::m_orvVdiCliTcpServer),
                                 boost::optional<std::string>("127.0.0.1:9000"), "Get of a text in the file");
                 // Neighbouring keys do not count: OrvWsTcpEchoDelayMs is in the file,
                 // OrvWsTcpEchoPort is not.
                 checks.ExpectEq(g_cfg.Get(&CfgParams::m_orvWsTcpEchoPort), boost::optional<int>(),
                                 "Get of a key not in the file");
                 // The quotes delimit the value and are not part of it. The key is held as text,
                 // so something that is not a plain port number loads without a refusal.
                 checks.ExpectEq(g_cfg.Get(&CfgParams::m_orvVdiWebSocketListenPort),
                                 boost::optional<std::string>("ws://8000"), "the listen text, raw (quoted: the file's "
                                 "comments start at //)");
                 // A freshly constructed CfgParams has not been through the file, so it still
                 // shows the built-in default while g_cfg holds the file's text.
                 checks.ExpectEq(CfgParams{}.m_orvVdiWebSocketListenPort, std::string("10120"),
                                 "its default, never used");
             }},
        });
    }

    // A value that does not convert is refused alone: the configuration
    // loads, the member keeps its default, Get answers as if the key were
    // absent (so "OrvWsTcpEchoDelayMs = abc" does not switch the echo
    // transport on), and the early log names the key and the reason.
    TEST(CfgParams, ValuesThatDoNotConvertAreRefusedAlone)
    {
        struct Case
        {
            // The offending line of config.ini, which is also the scenario's name.
            std::string line;
            // A part of the expected log text. How much of it is fixed differs from case to case,
            // from the whole refusal down to its reason.
            std::string message;
            // A function and not a value, because g_cfg can be asked only in the child, after that
            // case's configuration has been loaded.
            std::function<bool()> keptDefaultAndAbsent;
        };
        // Each line fails to convert in its own way. "tcp" shows that the names of transport types
        // are case-sensitive, as "Tcp" is accepted. "5s" must not be read as 5, nor an empty value
        // as 0. 4294967296 is 2^32, which cut to 32 bits would be 0, so the kept 1024 proves a
        // refusal and not a wrap. For "abc" only Get is asked, since the member's default is 0.
        const std::vector<Case> cases = {
            {"OrvVdiTransportType = tcp", "OrvVdiTransportType = 'tcp' refused, default 'SharedMemory' kept",
             [] { return g_cfg->m_orvVdiTransportType == OrvaneVdi::Common::SharedMemory &&
                         !g_cfg.Get(&CfgParams::m_orvVdiTransportType); }},
            {"OrvVdiJsIgnoreErrors = yes", "value 'yes'",
             [] { return !g_cfg->m_orvVdiJsIgnoreErrors && !g_cfg.Get(&CfgParams::m_orvVdiJsIgnoreErrors); }},
            {"OrvVdiDiscDelayMs =", "Can't cast ",
             [] { return g_cfg->m_orvVdiDiscDelayMs == 1200 && !g_cfg.Get(&CfgParams::m_orvVdiDiscDelayMs); }},
            {"OrvVdiJsReconnIntervalMs = 5s", "value '5s'",
             [] { return g_cfg->m_orvVdiJsReconnIntervalMs == 5000 &&
                         !g_cfg.Get(&CfgParams::m_orvVdiJsReconnIntervalMs); }},
            {"OrvVdiVChZipSizeThreshold = 4294967296", "value '4294967296'",
             [] { return g_cfg->m_orvVdiVChZipSizeThreshold == 1024 &&
                         !g_cfg.Get(&CfgParams::m_orvVdiVChZipSizeThreshold); }},
            {"OrvWsTcpEchoDelayMs = abc", "OrvWsTcpEchoDelayMs = 'abc' refused",
             [] { return !g_cfg.Get(&CfgParams::m_orvWsTcpEchoDelayMs); }},
        };
        std::vector<TestSupport::ConfigScenario> scenarios;
        for (const Case& c : cases)
        {
            // The good key stands after the bad line, and its default is 0, so reading 25 proves
            // that loading went on past the refusal.
            scenarios.push_back({c.line, c.line + "\nOrvVdiWsRxDelayMs = 25\n",
                                 [c](const ConfigFolder& dir, ChildChecks& checks)
                                 {
                                     std::string earlyLog;
                                     // Set before the configuration is built, because the refusal
                                     // is logged during loading and would otherwise be missed.
                                     Utils::DebugLogFile::SetRedirect([&](const std::wstring& line)
                                                                      { earlyLog += Utils::WstringToUtf8(line) + "\n"; });
                                     AppUtils::AppConfigInstanceSet(dir.Params());
                                     checks.Expect(c.keptDefaultAndAbsent(), "the member keeps its default, Get nothing");
                                     checks.ExpectEq(g_cfg->m_OrvVdiWsRxDelayMs, 25, "the next key still loads");
                                     // Looks for a part only, so other lines in the early log do
                                     // no harm.
                                     checks.ExpectContains(earlyLog, c.message, "the refusal is logged");
                                 }});
        }
        TestSupport::RunConfigScenarios(scenarios);
    }
}
