#include "VdiCommon/MbcAdapter.h"

#include "MediaBridgeControl/MbcTranspContract.h"
#include "VdiCommon/AdapterPair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using MbcContract::Recorder;
    using MbcContract::ThreadHost;
    using MediaBridgeControl::TranspState;

    bool HasLine(const std::vector<std::string>& lines, const std::string& start)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }

    // The channel goes down just as the server's answer to the client's
    // connect is on its way: the client's adapter hears of the loss first,
    // then gets the answer, which brings the session up before the queued
    // error closes it. The client's owner never hears Connected: no session
    // exists after that, and whatever it sent would be dropped.
    TEST(MbcAdapterConnectedNoticeTests, ChannelLostAsTheSessionComesUpNeverShowsConnected)
    {
        ThreadHost host;
        Recorder client(host.Thread());
        Recorder server(host.Thread());
        std::unique_ptr<AdapterTest::AdapterPair> pair;
        host.Run([&] {
            pair = std::make_unique<AdapterTest::AdapterPair>(host.Thread(), client, server);
            client.transport = &pair->A();
            server.transport = &pair->B();
            // The first packet to the client is the server's answer.
            bool lost = false;
            pair->channel.SetFilter(0, [&pair, lost](Utils::ByteArray&) mutable {
                if (!lost)
                {
                    lost = true;
                    pair->BreakLink();
                }
                return true;
            });
        });
        // The session's close is reported after the answer was handled, so the
        // notice it posted has run once the thread took one more message.
        std::vector<std::string> lines;
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            host.Run([&] { lines = pair->LogLines(); });
            return HasLine(lines, "R.Client.MbcAdapter|Info|Disconnected: ");
        }));
        host.Run([&] {
            EXPECT_EQ(client.states, std::vector<std::string>{});
            EXPECT_EQ(client.transport->GetState().state, TranspState::Disconnected);
            pair.reset();
        });
    }
}
