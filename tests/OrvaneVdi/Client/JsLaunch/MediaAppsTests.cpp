// Local media applications that are not ours, started by the handle through
// the configured executable and template against the local WebSocket
// server: a Node script on the ws package and a page in headless Chromium.
// Each sends its greeting, gets a "recv" and answers it. Each scenario runs in
// a process of its own and ends the application it started (the launcher
// never does).

#include "LaunchTestKit.h"

#include "OrvaneVdi/Client/JsLaunch/JsMediaHandle.h"
#include "../../Common/SrvFixture.h"
#include "Support/FileUrl.h"
#include "Support/WaitUntil.h"
#include "Utils/StringUtils.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <string>

namespace
{
    using namespace LaunchTest;

    // Chromium's first start in a fresh profile can take long on a loaded machine.
    constexpr std::chrono::milliseconds c_appStartLimit{120000};

    struct AppCase
    {
        std::string exe;
        std::string argsTemplate;
        std::string greeting;
        std::string answer;
    };

    // The handle starts the application; the server sees its greeting, sends
    // it a "recv" and sees the answer. The media log folder, unique to the
    // scenario, marks the application's processes for the end.
    void GreetAndAnswer(const std::string& dir, ChildChecks& checks, const AppCase& app)
    {
        const LaunchTest::AppFolders folders(dir, LaunchTest::IniLine("OrvVdiJsExe", app.exe) +
                                                       LaunchTest::IniLine("OrvVdiJsArgs", app.argsTemplate));
        BridgeTest::SrvFixture server;
        LaunchTest::LauncherHost handle;
        const int port = server.WaitListening();
        handle.Make([port](ZevLogV2::Log& log) { return OrvaneVdi::Client::CreateJsMediaHandle({log, port, {}}); });

        const auto waitData = [&](const std::string& part) {
            return BridgeTest::WaitEntry(server.events, [&](const std::string& e) {
                return e.rfind("data ", 0) == 0 && e.find(part) != std::string::npos;
            }) >= 0;
        };
        const bool greeted = static_cast<bool>(TestSupport::WaitUntil([&] {
            for (const std::string& e : server.events.Entries())
                if (e.find(app.greeting) != std::string::npos) return true;
            return false;
        }, c_appStartLimit));
        checks.Expect(greeted, "greeting arrived:\n" + BridgeTest::Dump(server.events) + BridgeTest::Dump(handle.log.lines));
        if (greeted)
        {
            server.Send(L"{\n    \"ver\" : \"1.1\",\n    \"type\" : \"recv\",\n    \"id\" : 0,\n"
                        L"    \"data\" : \"ping \\u00e9\",\n    \"id_orig\" : 7\n}");
            checks.Expect(waitData("\"data\":\"" + app.answer + "ping \xC3\xA9\""), "answer arrived:\n" +
                                                                                      BridgeTest::Dump(server.events));
        }
        // Every path on the application's command line lies in the scenario's folder.
        checks.Expect(LaunchTest::KillProcessesWith(folders.dir.string()), "application ended");
    }

    TEST(MediaApps, NodeApplicationOnWs)
    {
        LaunchTest::RunScenarios({{"node", [](const std::string& d, ChildChecks& checks)
        {
            // The script is the executable (it starts Node itself): the
            // executable's path is taken whole, spaces and all.
            GreetAndAnswer(d, checks,
                           {LaunchTest::MediaAppNodeDir() + "/media-app.js",
                            "{} --log-dir={} --ws-port={} --ws-reconn-interval-ms={}", "hello from node",
                            "node answers: "});
        }}});
    }

    TEST(MediaApps, PageInHeadlessChromium)
    {
        if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
        LaunchTest::RunScenarios({{"chromium", [](const std::string& d, ChildChecks& checks)
        {
            // The media log folder is the browser's profile folder; the
            // placeholder of the application folder stays empty and vanishes.
            GreetAndAnswer(d, checks,
                           {"/usr/bin/chromium",
                            std::string("{}--headless=new --no-sandbox --disable-gpu --no-first-run "
                                        "--user-data-dir={} ")
                                .append(TestSupport::FileUrl(LaunchTest::MediaAppWebPage()))
                                .append("?port={}"),
                            "hello from chromium", "chromium answers: "});
        }}});
    }
}
