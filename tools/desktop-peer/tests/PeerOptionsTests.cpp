// The command line of desktop-peer for the standalone client's desktop side:
// --tcp-listen and --shmem, each alone in place of the wire's options.

#include "PeerOptions.h"

#include <gtest/gtest.h>

namespace
{
    using DesktopPeer::ParseOptions;

    TEST(PeerOptions, StandaloneDesktopSides)
    {
        // Port 0 must parse as a real value, not as an absent option.
        const auto tcp = ParseOptions({"--tcp-listen", "0", "--log"});
        EXPECT_EQ(tcp.error, "");
        EXPECT_EQ(tcp.options.tcpListen, 0);
        EXPECT_TRUE(tcp.options.log);

        // 65535 is the highest port accepted; the refusal test below has 65536, one past it.
        const auto tcpPort = ParseOptions({"--tcp-listen", "65535"});
        EXPECT_EQ(tcpPort.error, "");
        EXPECT_EQ(tcpPort.options.tcpListen, 65535);

        // The port stays empty here rather than 0, so a caller can tell the two desktop sides
        // apart.
        const auto shm = ParseOptions({"--shmem", "seg1"});
        EXPECT_EQ(shm.error, "");
        EXPECT_EQ(shm.options.shMemName, "seg1");
        EXPECT_FALSE(shm.options.tcpListen.has_value());
    }

    TEST(PeerOptions, RefusesTwoSidesOrBadValues)
    {
        // The first six rows lack a value or carry a bad one; the last three combine a side with
        // the other side or with a wire option.
        const std::vector<std::vector<std::string>> cases = {
            {"--tcp-listen"},
            {"--tcp-listen", "65536"},
            {"--tcp-listen", "-1"},
            {"--tcp-listen", "x"},
            {"--shmem"},
            {"--shmem", ""},
            {"--tcp-listen", "0", "--shmem", "seg1"},
            {"--tcp-listen", "0", "--listen"},
            {"--shmem", "seg1", "--host-port", "5"},
        };
        for (const std::vector<std::string>& args : cases)
        {
            SCOPED_TRACE(testing::PrintToString(args));
            EXPECT_NE(ParseOptions(args).error, "");
        }
    }
}
