// The control client's transport factory: whatever transport argument it is
// given, the transport is the session transport over the plug-in's virtual
// channel, as a client, with the channel's own packet size and without
// automatic reconnection.

#include "VMware/Client/DriverScenario.h"

#include "MediaBridgeControl/MbcClient/ClientMbcTransport.h"
#include "Support/OwnProcess.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    class StateRecorder : public MediaBridgeControl::IMbcTranspEvents
    {
    public:
        void OnStateChanged() override { ++changes; }
        void OnRecvData(const Utils::ByteArray&) override {}
        int changes = 0;
    };

    bool HasLine(const std::vector<std::string>& lines, const std::string& part)
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    struct ArgCase
    {
        const char* name;
        MediaBridgeControl::ClientMbcTranspArg arg;
    };

    TEST(ClientMbcTransport, EveryArgumentGivesTheVirtualChannelSession)
    {
        const ArgCase cases[] = {
            {"none", MediaBridgeControl::NoneArg{}},
            {"tcp", MediaBridgeControl::TcpClientArg{ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 5000)}},
            {"shared memory", MediaBridgeControl::ShMemArg{"seg1", 16384, 1}},
        };
        for (const ArgCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
                DriverTest::Scenario s;
                checks.Expect(s.Init(), "driver");
                StateRecorder events;
                std::unique_ptr<MediaBridgeControl::IMbcTransp> transp;
                s.Run([&] {
                    transp = MediaBridgeControl::CreateClientMbcTransport(
                        {iCore::CurrentMsgThread(), s.clientLog, events, c.arg});
                });
                checks.Expect(transp != nullptr, "transport");

                // The session's client opens its session over the host's
                // channel once the channel is up, in packets of the
                // channel's size (1600), not the plug-in client's 1560.
                s.host.Connect();
                checks.Expect(s.host.WaitForWrites(1, TestSupport::kWaitLimit), "first session packet");
                const FakeChannelHost::Write w = s.host.Writes().at(0);
                checks.ExpectEq(std::vector<std::uint8_t>(w.bytes.begin(), w.bytes.begin() + 4),
                                std::vector<std::uint8_t>{0x45, 0x00, 0x6F, 0xA9}, "session magic");
                const std::vector<std::string> lines = s.log.Lines();
                checks.Expect(HasLine(lines, "Starting low level transport; is server false, auto-reconnect false"),
                              "client side without automatic reconnection");
                checks.Expect(HasLine(lines, "Init StlConnection on Client, maxPacketSize: 1600"),
                              "the channel's packet size");
                s.Run([&] {
                    checks.ExpectEq(std::string(transp->GetState().state.ToString()), std::string("Disconnected"),
                                    "state before the session is up");
                    transp.reset();
                });
            });
        }
    }
}
