// The "WsBeastMainTest" entry through vc-host's entry mode: 8 connections
// moving messages of 256 KiB to 8 MiB characters both ways. Slow and
// memory-heavy (up to 32 MiB per text message as a wide string).

#include "EntryHarness.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
    // The pass generates every message twice (to send it, and to compare
    // what arrives): some 2 Gi random characters, the text ones widened to
    // four bytes each. A sanitizer checks every byte as it is written and
    // makes the same pass some nine times slower than a plain build (about
    // 12 s there); on a loaded machine it then overruns the entry's own
    // 76.8 s limit. There the entry's time-out is the one failure accepted: no
    // wrong data, no socket left, and the entry still ends with 0.
    constexpr bool c_sanitizerBuild =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        true;
#else
        false;
#endif

    // The result comes when the entry's limit has run out at the latest;
    // under a sanitizer its busy test thread may take the time-out late.
    constexpr std::chrono::seconds c_resultLimit{c_sanitizerBuild ? 200 : 100};
}

TEST(WsBeastMainTestEntry, OnePassOfLargeMessagesPassesWithinItsLimit)
{
    using TestSupport::Contains;
    VcHostTest::EntryTree tree;
    const auto host = VcHostTest::StartEntry(tree, {}, {"WsBeastMainTest"});
    EXPECT_TRUE(host->WaitForLine(Contains("Running timer '76800' ms to fail if exceeded..."), "the limit"));
    const auto result = host->WaitForLine(Contains("Websocket client/server test: "), "the result", c_resultLimit);
    ASSERT_TRUE(result);
    if (*result != "Websocket client/server test: passed")
    {
        EXPECT_TRUE(c_sanitizerBuild) << *result;
        EXPECT_EQ(*result, "Websocket client/server test: failed: ");
        // Logged before the result, each once: the one reason to stop, and
        // the count of sockets left at the end.
        EXPECT_EQ(host->CountLines(Contains("StopWithMessage: ")), 1u);
        EXPECT_EQ(host->CountLines(Contains("StopWithMessage: Test failed with timeout.")), 1u);
        EXPECT_EQ(host->CountLines(Contains("WorkStats OK")), 1u);
    }
    EXPECT_EQ(host->WaitExit(), 0);
}
