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
#include <optional>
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

    // A status line as the plug-in logs it, with its wall-clock time.
    struct Status
    {
        int timeOfDayMs = 0;
        unsigned long count = 0;
        long maxMs = 0;
    };

    // The next logged status that has round trips in it; empty (and a
    // failure) when none comes in time.
    std::optional<Status> NextStatus(TestSupport::ChildProcess& host, const std::string& what)
    {
        static const std::regex logged(
            R"(^(\d\d):(\d\d):(\d\d)\.(\d{3}) .*\] status: count (\d+), avg -?\d+ ms, max (-?\d+) ms)");
        const auto line = host.WaitForLine([](const std::string& l) { return std::regex_search(l, logged); }, what);
        if (!line) return std::nullopt;
        std::smatch m;
        std::regex_search(*line, m, logged);
        const int timeOfDayMs =
            ((std::stoi(m[1]) * 60 + std::stoi(m[2])) * 60 + std::stoi(m[3])) * 1000 + std::stoi(m[4]);
        return Status{timeOfDayMs, std::stoul(m[5]), std::stol(m[6])};
    }
}

// The plug-in's wall clock starts 18 s before its millisecond tick wraps
// (at 1000 * 2^32 ms, 06:28:16 UTC of its day): the status it prints every
// 10 s comes once before the wrap and once after it, and the key is pressed
// only then.
TEST(WsSockPing, BurstsRunAcrossATickWrapWithAPeerThatCarriesNoSeams)
{
    EntryTree tree;
    std::ofstream(tree.Dir() / "config.init") << "LogToCout = true\n";
    const std::int64_t wrapMs = std::int64_t(1000) << 32;
    const int wrapTimeOfDayMs = ((6 * 60 + 28) * 60 + 16) * 1000;
    std::vector<std::string> seams{"--clock-ms", std::to_string(wrapMs - 18000), "--no-core"};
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

    const auto before = NextStatus(*host, "the status before the wrap");
    ASSERT_TRUE(before);
    EXPECT_LT(before->timeOfDayMs, wrapTimeOfDayMs);
    const auto after = NextStatus(*host, "the status after the wrap");
    ASSERT_TRUE(after);
    EXPECT_GT(after->timeOfDayMs, wrapTimeOfDayMs);
    // Bursts went on across the wrap, and no round trip looks like 49 days.
    EXPECT_GT(after->count, before->count);
    EXPECT_LT(after->maxMs, 10000);

    ASSERT_TRUE(host->WriteLine("k"));
    const auto atKey = NextStatus(*host, "the status at the key");
    ASSERT_TRUE(atKey);
    EXPECT_GE(atKey->count, after->count);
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

// A burst far beyond what a WebSocket's send queue holds goes through whole:
// the server paces it by the echoes that come back.
TEST(WsSockPing, ABurstLargerThanTheSendQueueGoesThroughWhole)
{
    EntryTree tree;
    std::ofstream(tree.Dir() / "config.init")
        << "LogToCout = true\nWsPingJson = {\"cntMin\": 1000, \"cntMax\": 1000, \"lenMin\": 10, \"lenMax\": 10}\n";
    const auto host = StartEntry(tree, {}, {"WsSockPing"});
    EXPECT_TRUE(host->WaitForLine(Contains("WsPingCfg, cntMin: 1000, cntMax: 1000"), "the limits"));
    const auto first = NextStatus(*host, "the first status");
    ASSERT_TRUE(first);
    EXPECT_GE(first->count, 1000u);
    EXPECT_EQ(host->CountLines(Contains("Peer failed")), 0u);
    ASSERT_TRUE(host->WriteLine("k"));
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
