// The ping entries through vc-host's entry mode: "WsSockPing" starts a second
// vc-host as its peer (which carries none of the first one's seams), runs
// bursts across a wrap of the millisecond tick and ends on a key with its
// status; the peer entry refuses bad arguments before it starts. The ping
// entries read "config.init".

#include "EntryHarness.h"
#include "Support/WaitUntil.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace
{
    using TestSupport::Contains;
    using VcHostTest::EntryTree;
    using VcHostTest::SoftLimit;
    using VcHostTest::StartEntry;

    // The first child of pid (started by any of its threads), or 0.
    pid_t FirstChild(pid_t pid)
    {
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
        {
            std::ifstream children(task.path() / "children");
            pid_t child = 0;
            if (children >> child) return child;
        }
        return 0;
    }

    std::string OwnSoftLimit(int resource)
    {
        rlimit limit{};
        ::getrlimit(resource, &limit);
        return limit.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(limit.rlim_cur);
    }
}

TEST(WsSockPing, BurstsRunAcrossATickWrapWithAPeerThatCarriesNoSeams)
{
    EntryTree tree;
    std::ofstream(tree.Dir() / "config.init") << "LogToCout = true\n";
    const std::int64_t beforeWrap = (std::int64_t(1000) << 32) - 1000;
    std::vector<std::string> seams{"--clock-ms", std::to_string(beforeWrap), "--no-core", "--key-after-ms", "4000"};
    // A sanitizer's runtime cannot map its shadow memory under an address
    // space limit: there only the core limit is carried.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    seams.insert(seams.end(), {"--as-limit-mb", "4096"});
#endif
    const auto host = StartEntry(tree, seams, {"WsSockPing"});
    EXPECT_TRUE(host->WaitForLine(Contains("WsPingCfg, cntMin: 1, cntMax: 5, lenMin: 10, lenMax: 300"), "the limits"));
    // The peer is a second vc-host with the usual limits.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return FirstChild(host->Pid()) != 0; }));
    const pid_t peer = FirstChild(host->Pid());
    // Restored by the peer as it starts; a carried limit never comes back.
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        return SoftLimit(peer, "Max address space") == OwnSoftLimit(RLIMIT_AS) &&
               SoftLimit(peer, "Max core file size") == OwnSoftLimit(RLIMIT_CORE);
    }));

    const auto status = host->WaitForLine(Contains("status: count "), "the status at the key");
    ASSERT_TRUE(status);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*status, m, std::regex("count (\\d+), avg (-?\\d+) ms, max (-?\\d+) ms"))) << *status;
    EXPECT_GT(std::stoul(m[1]), 0u);
    // No round trip straddling the wrap looks like 49 days.
    EXPECT_LT(std::stol(m[3]), 10000);
    EXPECT_EQ(host->CountLines(Contains("Peer failed")), 0u);
    EXPECT_EQ(host->WaitExit(), 0);
}

TEST(WsSockPing, EmptyBurstsSendNothingAndTheStatusSaysSo)
{
    EntryTree tree;
    std::ofstream(tree.Dir() / "config.init") << "LogToCout = true\nWsPingJson = {\"cntMin\": 0, \"cntMax\": 0}\n";
    const auto host = StartEntry(tree, {"--key-after-ms", "1500"}, {"WsSockPing"});
    EXPECT_TRUE(host->WaitForLine(Contains("WsPingCfg, cntMin: 0, cntMax: 0"), "the limits"));
    EXPECT_TRUE(host->WaitForLine(Contains("status: (none)"), "the status"));
    EXPECT_EQ(host->WaitExit(), 0);
}

TEST(WsSockPing, ThePeerEntryRefusesBadArguments)
{
    const std::vector<std::vector<std::string>> cases = {
        {}, {"1234", "5678"}, {"abc"}, {"0"}, {"65536"}, {"-1"}};
    for (const auto& args : cases)
    {
        SCOPED_TRACE(args.size());
        EntryTree tree;
        std::vector<std::string> entry{"WsSockPingClient"};
        entry.insert(entry.end(), args.begin(), args.end());
        const auto host = StartEntry(tree, {}, entry);
        EXPECT_TRUE(host->WaitForLine(Contains("Refused: exactly one argument"), "the refusal"));
        EXPECT_EQ(host->WaitExit(), 0);
    }
}
