// The plug-in with UDP logging under the remote-desktop client stand-in
// (vc-host), one vc-host process per scenario: the records reach a receiver
// of the test while the channel carries data, and the disconnection and the
// unloading end everything in order (the client, then the UDP log output,
// whose socket holds the network thread, then the network thread), so that
// the host lives on and ends with its own exit code. A host may deliver the
// disconnection on another thread than the one that entered the plug-in,
// as a real client may: everything then ends on that thread.

#include "PluginTree.h"

#include "Support/ChildProcess.h"
#include "Support/UdpReceiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(UdpLogShutdown, TheHostLivesOnThroughDisconnectionAndUnloading)
{
    struct Case
    {
        std::string name;
        // vc-host commands between the connection and the disconnection.
        std::vector<std::string> traffic;
        // "disconnect", or "disconnect-thread" (from another thread).
        std::string disconnect;
        // A record of the disconnection that the receiver gets.
        std::string record;
    };
    std::vector<std::string> traffic = {"chunks 7"};
    for (int i = 0; i < 20; ++i) traffic.push_back("send not a session packet " + std::to_string(i));
    const std::string cleared = "Clear on another thread than the one that entered the plug-in";
    const std::vector<Case> cases = {
        {"without traffic", {}, "disconnect", "ConnectionEventProc Disconnected"},
        {"with traffic", traffic, "disconnect", "ConnectionEventProc Disconnected"},
        {"without traffic, from another thread", {}, "disconnect-thread", cleared},
        {"with traffic, from another thread", traffic, "disconnect-thread", cleared},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::UdpReceiver receiver;
        PluginScenarioTest::Tree tree("LogToUdp = " + receiver.Address() + "\n");
        TestSupport::ChildProcess host({VC_HOST_EXE, "--plugin", tree.Plugin().string()},
                                       {{{"HOME", tree.Dir().string()}, {"XDG_DATA_HOME", (tree.Dir() / "data").string()}},
                                        true});
        ASSERT_TRUE(host.WaitForLine(TestSupport::Contains("Start listening on"), "the client's server"));
        EXPECT_TRUE(receiver.Find("Start listening on")) << "records over UDP";

        host.WriteLine("connect");
        ASSERT_TRUE(host.WaitForLine("vc-host ok connect"));
        for (const std::string& command : c.traffic)
        {
            host.WriteLine(command);
            ASSERT_TRUE(host.WaitForLine("vc-host ok " + command));
        }
        host.WriteLine(c.disconnect);
        ASSERT_TRUE(host.WaitForLine(TestSupport::Contains("ConnectionEventProc Disconnected"), "disconnection"));
        ASSERT_TRUE(host.WaitForLine("vc-host ok " + c.disconnect));
        EXPECT_TRUE(receiver.Find(c.record)) << "the disconnection's records over UDP";
        EXPECT_TRUE(receiver.Find("VDI leg:")) << "the client's end before the UDP log output's";
        host.WriteLine("unload");
        ASSERT_TRUE(host.WaitForLine("vc-host ok unload"));
        host.WriteLine("exit 0");
        EXPECT_EQ(host.WaitExit(), 0);
        EXPECT_EQ(host.CountLines(TestSupport::Contains("~SafeRefServer")), 0u);
        EXPECT_EQ(host.CountLines(TestSupport::Contains("Aborted!")), 0u);
    }
}
