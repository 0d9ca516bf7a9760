#pragma once
// The plug-in's named entries as the tests run them: vc-host in entry mode,
// one process per scenario, from a folder of the scenario's own.
//  - VcHostTest::EntryTree: a temporary folder holding a copy of vc-host (the
//    entry framework takes config.ini, its logs and the debug-mode marker
//    from the program's folder), a hard link to the plug-in and a config.ini
//    that logs to the standard output; removed afterwards.
//  - VcHostTest::StartEntry: vc-host from that folder with the given seam
//    options before "/entry" and the entry's words after it; standard error
//    joins the output, and the folder is the process's home.
// Used from one test thread.

#include "Support/ChildProcess.h"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace VcHostTest
{
    class EntryTree
    {
    public:
        // `config` follows the line that makes the plug-in log to stdout.
        explicit EntryTree(const std::string& config = "");
        ~EntryTree();

        EntryTree(const EntryTree&) = delete;
        EntryTree& operator=(const EntryTree&) = delete;

        const std::filesystem::path& Dir() const { return m_dir; }
        std::filesystem::path VcHost() const { return m_dir / "vc-host"; }
        std::filesystem::path Plugin() const { return m_dir / "libZevVMwarePlugin.so"; }

    private:
        std::filesystem::path m_dir;
    };

    // seams: the options before "/entry"; entry: the entry's name and its
    // arguments.
    std::unique_ptr<TestSupport::ChildProcess> StartEntry(const EntryTree& tree, const std::vector<std::string>& seams,
                                                          const std::vector<std::string>& entry);

    // The soft limit of a row of /proc/<pid>/limits ("Max core file size"),
    // as written there ("unlimited" or a number); empty when not found.
    std::string SoftLimit(pid_t pid, const std::string& row);

    // vc-host in its channel mode from the tree, with the given options.
    std::unique_ptr<TestSupport::ChildProcess> StartChannelHost(const EntryTree& tree,
                                                                const std::vector<std::string>& options);
}
