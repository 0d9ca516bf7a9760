#pragma once
// The launch tests' kit:
//  - AppFolders: one scenario's folders (the program folder with config.ini,
//    the per-user data root) and the application set-up made from them, in
//    the scenario's own process;
//  - RunScenarios: a table of scenarios, each in a process and a folder of
//    its own;
//  - MediaApp / MediaAppNodeDir / MediaAppWebPage: where the local media
//    applications are;
//  - StartRecord: what media-app wrote about its start (MEDIA_APP_RECORD);
//  - LauncherHost: a message thread on which a launcher or a handle lives,
//    with a log journal of its own and a journal of its reports;
//  - KillProcessesWith: ends the processes whose command line holds a text.

#include "../../Common/BridgeTestKit.h"
#include "Support/OwnProcess.h"
#include "Utils/IBasicInterface.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace LaunchTest
{
    namespace fs = boost::filesystem;
    using BridgeTest::CountEntries;
    using BridgeTest::WaitEntry;
    using TestSupport::ChildChecks;

    class AppFolders
    {
    public:
        // Writes config.ini, points the data root at the scenario's folder and
        // makes the plug-in's application set-up.
        AppFolders(const std::string& dir, const std::string& configIni);

        // The application's data folder.
        fs::path DataPath() const;

        fs::path dir;
        fs::path program;
    };

    using Scenario = std::pair<std::string, std::function<void(const std::string& dir, TestSupport::ChildChecks&)>>;
    void RunScenarios(const std::vector<Scenario>& scenarios);

    std::string MediaApp();
    std::string MediaAppNodeDir();
    std::string MediaAppWebPage();

    // The folder of the plug-in's own file (the test program's, here).
    fs::path PluginDir();

    // A config.ini line that sets key to a quoted text.
    std::string IniLine(const std::string& key, const std::string& value);

    class StartRecord
    {
    public:
        // Waits (bounded) for the record; empty when none came.
        static StartRecord Wait(const fs::path& file);

        bool Empty() const { return m_values.empty(); }
        std::string Value(const std::string& name) const;
        bool Has(const std::string& name) const { return m_values.count(name) > 0; }
        std::vector<std::string> Args() const;
        int Pid() const;

    private:
        std::map<std::string, std::string> m_values;
    };

    class LauncherHost
    {
    public:
        LauncherHost();
        ~LauncherHost();

        // Makes the object on the thread (make gets the journal's log node).
        void Make(const std::function<std::unique_ptr<Utils::IVirtualDestroy>(ZevLogV2::Log&)>& make);
        // Destroys it on the thread.
        void Destroy();

        BridgeTest::LogJournal log;
        TestSupport::Journal reports;
        BridgeTest::ThreadHost host{"Client"};

    private:
        std::unique_ptr<Utils::IVirtualDestroy> m_object;
    };

    // SIGKILL to each process whose command line holds text; true once none
    // is left (bounded wait).
    bool KillProcessesWith(const std::string& text);

    // True once kill(pid, 0) fails (the process was collected), bounded.
    bool WaitProcessGone(int pid);
}
