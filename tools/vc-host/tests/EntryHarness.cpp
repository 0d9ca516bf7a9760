/*
 * Gives each scenario a private folder and launches vc-host from it, with or without "/entry" on
 * the command line. Both starters take their environment from the tree, so the tree has to outlive
 * the process: its destructor deletes the folder the process uses as home. SoftLimit inspects a
 * running process through /proc.
 */
#include "EntryHarness.h"

#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace VcHostTest
{
    namespace
    {
        TestSupport::ChildProcessOptions Options(const EntryTree& tree)
        {
            TestSupport::ChildProcessOptions options;
            options.environment = {{"HOME", tree.Dir().string()}, {"XDG_DATA_HOME", (tree.Dir() / "data").string()}};
            options.captureStderr = true;
            return options;
        }
    }

    EntryTree::EntryTree(const std::string& config)
    {
        std::random_device rd;
        // The pid separates test processes running at once, the random number trees within one
        // process; create_directories would accept an existing folder silently.
        m_dir = fs::temp_directory_path() / ("vc-host-entry-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(m_dir);
        fs::copy_file(VC_HOST_EXE, VcHost());
        fs::permissions(VcHost(), fs::perms::owner_all);
        // The plug-in finds config.ini beside its own file: a link of its own
        // (a copy where a hard link cannot be made).
        std::error_code ec;
        // With `ec` a failed link, for example across file systems, does not throw, so the copy
        // can follow.
        fs::create_hard_link(ZEV_PLUGIN, Plugin(), ec);
        if (ec) fs::copy_file(ZEV_PLUGIN, Plugin());
        // The temporary stream closes at the end of this statement, so the file is written before
        // a process can start.
        std::ofstream(m_dir / "config.ini") << "LogToCout = true\n" << config;
    }

    EntryTree::~EntryTree()
    {
        // The error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    std::unique_ptr<TestSupport::ChildProcess> StartEntry(const EntryTree& tree, const std::vector<std::string>& seams,
                                                          const std::vector<std::string>& entry)
    {
        std::vector<std::string> argv{tree.VcHost().string(), "--plugin", tree.Plugin().string()};
        argv.insert(argv.end(), seams.begin(), seams.end());
        argv.push_back("/entry");
        argv.insert(argv.end(), entry.begin(), entry.end());
        return std::make_unique<TestSupport::ChildProcess>(argv, Options(tree));
    }

    std::unique_ptr<TestSupport::ChildProcess> StartChannelHost(const EntryTree& tree,
                                                                const std::vector<std::string>& options)
    {
        std::vector<std::string> argv{tree.VcHost().string(), "--plugin", tree.Plugin().string()};
        argv.insert(argv.end(), options.begin(), options.end());
        return std::make_unique<TestSupport::ChildProcess>(argv, Options(tree));
    }

    std::string SoftLimit(pid_t pid, const std::string& row)
    {
        std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
        for (std::string line; std::getline(limits, line);)
        {
            if (line.rfind(row, 0) != 0) continue;
            // After "Max core file size" the rest reads like "  0  unlimited  bytes"; the first
            // word is the soft limit.
            std::istringstream values(line.substr(row.size()));
            std::string soft;
            values >> soft;
            return soft;
        }
        return "";
    }
}
