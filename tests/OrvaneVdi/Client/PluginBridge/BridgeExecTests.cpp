// The media-bridge executable's command line, and its launch next to the
// plug-in: the test program stands for the plug-in, and media-app, placed
// at "../MediaBridge.exe" from the test program's folder, records how it was
// started.

#include "OrvaneVdi/Client/PluginBridge/BridgeExec.h"

#include "../../Common/BridgeTestKit.h"
#include "OrvaneVdi/Client/PluginBridge/Definitions.h"
#include "Support/DeathTest.h"
#include "Support/DeathTestFolder.h"
#include "Support/RefuseForks.h"
#include "Support/WaitUntil.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

using OrvaneVdi::Client::ClientParams;

TEST(BridgeExec, ArgumentsCarryTheModeThenTheSegmentOrThePort)
{
    struct Case
    {
        std::int32_t port;
        std::string shMemName;
        boost::optional<std::string> mode;
        std::vector<std::wstring> args;
    };
    const std::vector<Case> cases = {
        {5000, "", boost::none, {L"127.0.0.1:5000"}},
        {5000, "seg1", boost::none, {L"seg1"}},   // a name wins over a port
        {0, "seg1", boost::none, {L"seg1"}},
        {5000, "", std::string("=vdi"), {L"mode=vdi", L"127.0.0.1:5000"}},
        {-1, "seg2", std::string(""), {L"mode", L"seg2"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.port);
        const ClientParams params{ZevLogV2::RootNode(), c.port, c.shMemName, L"../MediaBridge.exe", c.mode, false};
        EXPECT_EQ(params.Arguments(), c.args);
    }
}

TEST(BridgeExec, NeitherPortNorSegmentIsFatal)
{
    TestSupport::ExpectDeath(
        []
        {
            const ClientParams params{ZevLogV2::RootNode(), 0, "", L"../MediaBridge.exe", boost::none, false};
            params.Arguments();
        },
        SIGTERM, testing::HasSubstr("port > 0 || !shMemName.empty()"));
}

namespace
{
    namespace fs = boost::filesystem;

    // What media-app wrote about its start: "name=value" lines, once the
    // file is there; empty when it never came.
    std::map<std::string, std::string> StartRecord(const std::string& file)
    {
        std::map<std::string, std::string> values;
        if (!TestSupport::WaitUntil([&] { return fs::exists(file); })) return values;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
        {
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return values;
    }

    std::vector<std::string> Args(const std::map<std::string, std::string>& record)
    {
        std::vector<std::string> args;
        const auto argc = record.find("argc");
        for (int i = 0; argc != record.end() && i < std::stoi(argc->second); ++i)
        {
            args.push_back(record.at("arg" + std::to_string(i)));
        }
        return args;
    }

    bool ListHolds(const std::string& list, const std::string& item)
    {
        std::stringstream items(list);
        for (std::string one; std::getline(items, one, ':');)
        {
            if (one == item) return true;
        }
        return false;
    }
}

// The executable is "../MediaBridge.exe" from the plug-in's folder, started
// with the mode, then the segment or else the local port, and with its own
// folder added to the library path the caller has; "Launched: <path>"
// follows. A missing file is reported and breaks the calling message thread
// whatever the client was asked; a start that fails breaks it with its own
// line only when asked, and says nothing otherwise. The client is returned
// either way.
TEST(BridgeExec, LaunchesTheBridgeNextToThePluginOrBreaksTheThread)
{
    const fs::path pluginDir = Utils::ExeName::Instance().ExePath().parent_path();
    const fs::path exe = (pluginDir / "../MediaBridge.exe").lexically_normal();
    const fs::path absent = (pluginDir / "../AbsentBridge.exe").lexically_normal();
    struct Case
    {
        std::string name;
        std::int32_t port;
        std::string shMemName;
        std::wstring exeName;
        boost::optional<std::string> mode;
        bool breakOnLaunchFail;
        bool refuseForks;
        // The arguments media-app got; empty: it must not start.
        std::vector<std::string> args;
        // The "Exec" node's lines after the library path's two.
        std::vector<std::string> lines;
        bool breaks;
    };
    const std::wstring bridge = VdiCommon::PluginBridge::Definitions::c_mediaExeNameWin;
    const std::string launched = "Info|Launched: " + exe.string();
    const std::vector<Case> cases = {
        {"port", 5000, "", bridge, boost::none, false, false, {"127.0.0.1:5000"}, {launched}, false},
        {"segment", 5000, "seg1", bridge, boost::none, true, false, {"seg1"}, {launched}, false},
        {"mode", 5000, "", bridge, std::string("=vdi"), false, false, {"mode=vdi", "127.0.0.1:5000"}, {launched},
         false},
        {"missing", 5000, "", L"../AbsentBridge.exe", boost::none, false, false, {},
         {"Error|Launch '../AbsentBridge.exe': cannot find exe file by path '" + absent.string() + "'"}, true},
        {"start fails", 5000, "", bridge, boost::none, true, true, {}, {"Error|cannot launch, breaking the thread"},
         true},
        {"start fails quietly", 5000, "", bridge, boost::none, false, true, {}, {}, false},
    };
    const TestSupport::DeathTestFolder folder;
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string record = folder.File("record-" + std::to_string(i));
        BridgeTest::LogJournal log;
        BridgeTest::ThreadHost host("Caller");
        int filterError = 0;
        host.Run([&] {
            setenv("MEDIA_APP_RECORD", record.c_str(), 1);
            setenv("MEDIA_APP_LOG", folder.File("media-app.log").c_str(), 1);
            setenv("LD_LIBRARY_PATH", "/host-libs", 1);
            if (c.refuseForks && !TestSupport::RefuseForksOnThisThread()) filterError = errno;
            const ClientParams params{log.Node(), c.port, c.shMemName, c.exeName, c.mode, c.breakOnLaunchFail};
            EXPECT_TRUE(OrvaneVdi::Client::CreateClient(params));
        });
        ASSERT_EQ(filterError, 0) << "no fork filter: " << std::strerror(filterError);
        if (c.breaks)
        {
            EXPECT_TRUE(TestSupport::WaitUntil([&] { return !host.Thread().IsRunning(); }));
        }
        else
        {
            host.Run([] {});
            EXPECT_TRUE(host.Thread().IsRunning());
        }

        std::vector<std::string> lines;
        for (const std::string& entry : log.lines.Entries())
        {
            if (entry.rfind("T.Exec|", 0) == 0 && entry.find("|LogInfo|") == std::string::npos &&
                entry.find("LD_LIBRARY_PATH") == std::string::npos)
            {
                lines.push_back(entry.substr(entry.find('|') + 1));
            }
        }
        EXPECT_EQ(lines, c.lines) << BridgeTest::Dump(log.lines);
        if (c.args.empty())
        {
            EXPECT_FALSE(fs::exists(record));
            continue;
        }
        const auto started = StartRecord(record);
        EXPECT_EQ(Args(started), c.args);
        ASSERT_TRUE(started.count("LD_LIBRARY_PATH"));
        for (const std::string& item : {std::string("/host-libs"), exe.parent_path().string()})
        {
            EXPECT_TRUE(ListHolds(started.at("LD_LIBRARY_PATH"), item)) << started.at("LD_LIBRARY_PATH");
        }
    }
}
