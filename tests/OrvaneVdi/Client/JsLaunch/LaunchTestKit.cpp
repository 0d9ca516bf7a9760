/*
 * Gives each launch scenario a process and a folder of its own, then reads or ends what the
 * scenario started. RunScenarios hands a folder path to the scenario, whose AppFolders turns it
 * into environment variables and an application set-up; both are state of the whole process, so
 * AppFolders has to come before the launcher that LauncherHost makes on its thread. StartRecord
 * polls for the started program's record file, and KillProcessesWith finds processes through
 * /proc.
 */
#include "LaunchTestKit.h"

#include "../ShortTempFolder.h"
#include "Support/DeathTestFolder.h"
#include "Support/WaitUntil.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"
#include "ZandorAppSetup/AppSetup.h"

#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace LaunchTest
{
    AppFolders::AppFolders(const std::string& dirText, const std::string& configIni)
        : dir(dirText), program(dir / "program")
    {
        fs::create_directories(program);
        fs::create_directories(dir / "tmp");
        // Programs started later inherit these variables; the final 1 replaces a value that the
        // test's caller had set.
        setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        Utils::StringToFile((program / "config.ini").string(), configIni);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("MEDIA_APP_LOG", (dir / "media-app.log").c_str(), 1);
        ZandorAppSetup::AppSetupInstanceSet(ZandorAppSetup::AppSetupParams(
            L"", L"", L"", AppUtils::ZandorAppMode::VdiModuleOrvane, ZandorAppSetup::VdiMode::VMware, program));
    }

    fs::path AppFolders::DataPath() const
    {
        return ZandorAppSetup::AppSetupInstance().Paths().DataPath();
    }

    // The scenarios' folders lie under a short root: the media applications
    // make sockets there (headless Chromium's singleton socket in its profile
    // and in its temporary folder, which is the scenario's "tmp").
    void RunScenarios(const std::vector<Scenario>& scenarios)
    {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        // A death-test child has a pid of its own, so it takes its parent's: both sides then work
        // out the same folder name.
        const int runner = TestSupport::DeathTestFolder::InDeathTestChild() ? getppid() : getpid();
        // The hash replaces the test's name, so a long name cannot lengthen the path.
        const ClientTest::ShortTempFolder folder(
            std::to_string(runner) + "-" +
            std::to_string(std::hash<std::string>()(std::string(test->test_suite_name()) + "." + test->name())));
        for (std::size_t i = 0; i < scenarios.size(); ++i)
        {
            SCOPED_TRACE(scenarios[i].first);
            const std::string dir = (folder.Path() / std::to_string(i)).string();
            TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) { scenarios[i].second(dir, checks); });
        }
    }

    std::string MediaApp() { return ZEV_MEDIA_APP; }
    std::string MediaAppNodeDir() { return ZEV_MEDIA_APP_NODE_DIR; }
    std::string MediaAppWebPage() { return ZEV_MEDIA_APP_WEB_PAGE; }

    fs::path PluginDir()
    {
        return Utils::ExeName::Instance().ExePath().parent_path();
    }

    std::string IniLine(const std::string& key, const std::string& value)
    {
        return key + " = \"" + value + "\"\n";
    }

    StartRecord StartRecord::Wait(const fs::path& file)
    {
        StartRecord record;
        if (!TestSupport::WaitUntil([&] { return fs::exists(file); })) return record;
        std::ifstream in(file.string());
        for (std::string line; std::getline(in, line);)
        {
            // Only the first '=' splits, so "arg1=--ws-port=5000" gives "arg1" the value
            // "--ws-port=5000".
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos) record.m_values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return record;
    }

    std::string StartRecord::Value(const std::string& name) const
    {
        const auto found = m_values.find(name);
        return found == m_values.end() ? std::string("<none>") : found->second;
    }

    std::vector<std::string> StartRecord::Args() const
    {
        std::vector<std::string> args;
        const int count = Has("argc") ? std::stoi(Value("argc")) : 0;
        for (int i = 0; i < count; ++i) args.push_back(Value("arg" + std::to_string(i)));
        return args;
    }

    int StartRecord::Pid() const
    {
        // WaitProcessGone rejects the -1, so a missing record cannot pass for an ended process.
        return Has("pid") ? std::stoi(Value("pid")) : -1;
    }

    LauncherHost::LauncherHost() = default;

    LauncherHost::~LauncherHost()
    {
        // Runs before the members go, as the object must end on the host's thread, not on the one
        // running this destructor. After an explicit Destroy the reset finds null and does
        // nothing.
        Destroy();
    }

    void LauncherHost::Make(const std::function<std::unique_ptr<Utils::IVirtualDestroy>(ZevLogV2::Log&)>& make)
    {
        host.Run([&] { m_object = make(log.Node()); });
    }

    void LauncherHost::Destroy()
    {
        host.Run([this] { m_object.reset(); });
    }

    namespace
    {
        std::vector<int> ProcessesWith(const std::string& text)
        {
            std::vector<int> pids;
            boost::system::error_code error;
            // The error_code overloads end the loop on a failure instead of throwing.
            for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error))
            {
                const std::string name = it->path().filename().string();
                if (name.find_first_not_of("0123456789") != std::string::npos) continue;
                std::ifstream in((it->path() / "cmdline").string());
                std::stringstream cmdline;
                cmdline << in.rdbuf();
                // The kernel separates arguments with NUL bytes, so text has to lie within one
                // argument. A process that ended meanwhile reads as empty.
                if (cmdline.str().find(text) != std::string::npos) pids.push_back(std::stoi(name));
            }
            return pids;
        }
    }

    bool KillProcessesWith(const std::string& text)
    {
        // Each round lists the processes anew, so success means that a whole pass found none,
        // including any started after the previous pass.
        return static_cast<bool>(TestSupport::WaitUntil([&] {
            const std::vector<int> pids = ProcessesWith(text);
            for (int pid : pids) kill(pid, SIGKILL);
            return pids.empty();
        }));
    }

    bool WaitProcessGone(int pid)
    {
        // Signal 0 only probes. Zero and negative pids would address process groups, hence the
        // check first.
        return pid > 0 && TestSupport::WaitUntil([&] { return kill(pid, 0) != 0; });
    }
}
