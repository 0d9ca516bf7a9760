// The plug-in itself, loaded by the remote-desktop client stand-in (vc-host)
// from a temporary tree that holds it and its config.ini, one vc-host process
// per scenario: the entry points' answers, the start-up in its order, the
// configured entry, the shut-down on the disconnected event, and failures
// that must never end the host.

#include "Support/ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace
{
    namespace fs = std::filesystem;

    // The plug-in copied into a folder of its own, with a config.ini that
    // logs to the standard output; removed afterwards.
    class Tree
    {
    public:
        explicit Tree(const std::string& config)
        {
            std::random_device rd;
            m_dir = fs::temp_directory_path() /
                    ("zev-plugin-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
            fs::create_directories(m_dir);
            fs::copy_file(ZEV_PLUGIN, Plugin());
            std::ofstream(m_dir / "config.ini") << "LogToCout = true\n" << config;
        }
        ~Tree() { fs::remove_all(m_dir); }

        fs::path Plugin() const { return m_dir / "libZevVMwarePlugin.so"; }
        const fs::path& Dir() const { return m_dir; }

    private:
        fs::path m_dir;
    };

    class VcHost
    {
    public:
        // The plug-in's data folder (logs, crash reports) lies under the home
        // folder: each scenario gets the tree as its own.
        VcHost(const Tree& tree, std::vector<std::string> extra)
            : process(
                  [&]
                  {
                      std::vector<std::string> argv{VC_HOST_EXE, "--plugin", tree.Plugin().string()};
                      argv.insert(argv.end(), extra.begin(), extra.end());
                      return argv;
                  }(),
                  {{{"HOME", tree.Dir().string()}, {"XDG_DATA_HOME", (tree.Dir() / "data").string()}}})
        {
        }

        bool Command(const std::string& command)
        {
            process.WriteLine(command);
            return process.WaitForLine("vc-host ok " + command).has_value();
        }

        // Every line in order, each found after the previous one.
        void ExpectInOrder(const std::vector<std::string>& parts)
        {
            for (const std::string& part : parts)
            {
                ASSERT_TRUE(WaitForPart(part)) << "missing, in order: " << part;
            }
        }

        bool WaitForPart(const std::string& part)
        {
            return process.WaitForLine(TestSupport::Contains(part), part).has_value();
        }

        TestSupport::ChildProcess process;
    };
}

TEST(PluginScenario, TablesThatFailTheCheckAnswerFalseAndStartNothing)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> args;
        std::string entryLine;
    };
    const std::vector<Case> cases = {
        {"cbSize 39", {"--cbsize", "39"}, "vc-host entry VirtualChannelEntry returned 0"},
        {"no Write", {"--null", "write"}, "vc-host entry VirtualChannelEntry returned 0"},
        {"no Close", {"--null", "close"}, "vc-host entry VirtualChannelEntry returned 0"},
        {"ex without a handle", {"--form", "ex", "--null-handle"}, "vc-host entry VirtualChannelEntryEx returned 0"},
        {"ex, cbSize 39", {"--form", "ex", "--cbsize", "39"}, "vc-host entry VirtualChannelEntryEx returned 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Tree tree("");
        VcHost host(tree, c.args);
        EXPECT_TRUE(host.process.WaitForLine(c.entryLine));
        host.process.WriteLine("exit 0");
        EXPECT_EQ(host.process.WaitExit(), 0);
        // Nothing was started: no report folder, no log folder next to the plug-in.
        EXPECT_EQ(std::distance(fs::directory_iterator(tree.Dir()), fs::directory_iterator()), 2);
    }
}

TEST(PluginScenario, StartUpRunsInItsOrderAndTheDummiEntryKeepsNoClient)
{
    Tree tree("OrvVmwareEntry = Dummi\n");
    VcHost host(tree, {"--form", "ex", "--cbsize", "48"});
    host.ExpectInOrder({"Entry check: ok, ex has magic number '0x46524450' that is expected",
                        "InitializeDriver entered",
                        "CreateDriver VirtualChannelInit 'TxKoVCh' OK",
                        "CreateDriver, StartUp done for ZEV VMware plugin",
                        "Clean path '",
                        "CreateDriver, Config instantiated.",
                        "CreateDriver, Log instantiated.",
                        "CreateDriver, Driver accessible.",
                        "Hello world from the plugin",
                        "going to exec 'Dummi' entry",
                        "vc-host entry VirtualChannelEntryEx returned 1"});
    ASSERT_TRUE(host.Command("disconnect"));
    host.process.WriteLine("disconnect");
    host.ExpectInOrder({"multiple clear", "vc-host ok disconnect"});
    host.process.WriteLine("exit 0");
    EXPECT_EQ(host.process.WaitExit(), 0);
}

TEST(PluginScenario, EntryChoicesThatCannotRunFallBackToTheDefaultClient)
{
    struct Case
    {
        std::string entry;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"default", "does not have value of default"},
        {"ZevNetTest", "Entry 'ZevNetTest' is not available in this library"},
        {"WebRTC", "Entry 'WebRTC' is not available in this library"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.entry);
        Tree tree("OrvVmwareEntry = " + c.entry + "\n");
        VcHost host(tree, {});
        host.ExpectInOrder({c.why, "going to exec 'Default' entry", "Start listening on"});
        ASSERT_TRUE(host.Command("disconnect"));
        host.process.WriteLine("exit 0");
        EXPECT_EQ(host.process.WaitExit(), 0);
    }
}

TEST(PluginScenario, ADisconnectEndsTheClientOnce)
{
    Tree tree("");
    VcHost host(tree, {});
    host.ExpectInOrder({"going to exec 'Default' entry", "Start listening on"});
    ASSERT_TRUE(host.Command("disconnect"));
    host.process.WriteLine("disconnect");
    host.ExpectInOrder({"multiple clear", "vc-host ok disconnect"});
    host.process.WriteLine("exit 0");
    EXPECT_EQ(host.process.WaitExit(), 0);
}

TEST(PluginScenario, AStartUpFailureAnswersFalseAndLeavesTheHostRunning)
{
    Tree tree("VMwareModuleShowConsole = maybe\n");
    VcHost host(tree, {});
    host.ExpectInOrder({"CreateDriver, Log instantiated.", "Start-up failed",
                        "vc-host entry VirtualChannelEntry returned 0"});
    ASSERT_TRUE(host.Command("disconnect"));
    host.process.WriteLine("exit 0");
    EXPECT_EQ(host.process.WaitExit(), 0);
}

TEST(PluginScenario, TheConfiguredCrashEndsTheHostOnTheClientThreadWithAReport)
{
    Tree tree(R"(DoCrashJSON = {"time_ms": 200, "thread_name": "", "crash_type": "Assert"})" "\n");
    VcHost host(tree, {});
    host.ExpectInOrder({"DoCrashJSON setup. Going to crash in time"});
    const auto code = host.process.WaitExit();
    ASSERT_TRUE(code);
    EXPECT_LT(*code, 0) << "ended by a signal";
    bool report = false;
    for (const auto& entry : fs::recursive_directory_iterator(tree.Dir()))
    {
        report = report || entry.path().extension() == ".crash";
    }
    EXPECT_TRUE(report) << "no crash report under " << tree.Dir();
}
