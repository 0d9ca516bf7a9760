// The plug-in's named entries through vc-host's entry mode: the registry
// lists every entry of the plug-in, and the entries whose files lie in the
// libraries it links only in part run by name. One vc-host a case.

#include "EntryHarness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
    namespace fs = std::filesystem;
    using TestSupport::Contains;
    using VcHostTest::EntryTree;
    using VcHostTest::StartEntry;

    // The working directory of the test process (and of what it starts)
    // while it lives: some entries write there.
    class WorkingDir
    {
    public:
        explicit WorkingDir(const fs::path& dir) : m_old(fs::current_path()) { fs::current_path(dir); }
        ~WorkingDir() { fs::current_path(m_old); }

    private:
        fs::path m_old;
    };
}

TEST(NamedEntries, TheRegistryListsEveryEntryOfThePlugin)
{
    EntryTree tree;
    const auto host = StartEntry(tree, {}, {"entry_help"});
    ASSERT_TRUE(host->WaitForLine(Contains("Registered items:"), "the list"));
    EXPECT_EQ(host->WaitExit(), 0);
    const std::vector<std::string> lines = host->Lines();
    const auto first = std::find(lines.begin(), lines.end(), "Registered items:");
    std::vector<std::string> listed;
    for (auto i = first; i != lines.end(); ++i)
    {
        if (i->rfind("    ", 0) == 0) listed.push_back(i->substr(4));
    }
    for (const char* name : {"CrasherEntry", "MapCryptoStorage", "TaggedValueTest", "ZevNetTest", "WebSockMainTest",
                             "WebSocketServer", "WebSocketClient", "WsBeastMainTest", "WsBeastClient", "WsBeastServer",
                             "WsSockPing", "WsSockPingClient", "SharedMemTranspTest"})
    {
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name << " is not registered";
    }
}

TEST(NamedEntries, EntriesFromLibrariesLinkedInPartRunByName)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> lines;  // in this order
        int exitCode;
        std::string written;             // a file the entry leaves in the working directory
    };
    const std::vector<Case> cases = {
        // Writes, reopens and reads back its store; a failed check would end
        // the entry with the check's text.
        {"MapCryptoStorage", {}, 0, "C:\\Tmp\\InstStorage.txt"},
        // Checks nothing at run time: found and run, it returns 0.
        {"TaggedValueTest", {}, 0, ""},
        // UDP loops, then TCP loops, over this machine's own sockets.
        {"ZevNetTest", {"EntryNetTest", "UdpTest: OK", "TcpTest: OK"}, 1, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EntryTree tree;
        const fs::path work = tree.Dir() / "work";
        fs::create_directories(work);
        const WorkingDir inWork(work);
        const auto host = StartEntry(tree, {}, {c.name});
        for (const std::string& line : c.lines)
        {
            EXPECT_TRUE(host->WaitForLine(Contains(line), line));
        }
        EXPECT_EQ(host->WaitExit(std::chrono::minutes(2)), c.exitCode);
        EXPECT_EQ(host->CountLines(Contains("can't found item")), 0u);
        if (!c.written.empty())
        {
            EXPECT_GT(fs::file_size(work / c.written), 0u);
        }
    }
}
