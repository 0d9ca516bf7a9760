// The VMware client transport factory over the driver: the session transport
// it makes writes its packets through the host, and it describes the VDI as
// plain VMware; without a driver it shows the failure in its state.

#include "DriverScenario.h"

#include "Support/OwnProcess.h"
#include "VMware/Client/VMwareClientTransport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
    class NoEvents : public MediaBridgeControl::IMbcTranspEvents
    {
    public:
        void OnStateChanged() override {}
        void OnRecvData(const Utils::ByteArray&) override {}
    };

    TEST(VMwareClientTransport, SessionPacketsGoThroughTheHostWithinTheBound)
    {
        TestSupport::RunInOwnProcess([](TestSupport::ChildChecks& checks) {
            DriverTest::Scenario s;
            checks.Expect(s.Init(), "init");
            NoEvents events;
            OrvaneVdi::Common::TranspResult result;
            s.Run([&] { result = OrvaneVdi::Client::CreateVmwareClientTransp(s.clientLog, events); });
            checks.Expect(result.vdi.has_value(), "VDI description");
            const VdiCommon::VdiInfo vdi = result.vdi.value_or(VdiCommon::VdiInfo{});
            checks.Expect(vdi.kind == ZandorAppSetup::VdiMode::VMware && vdi.version.empty() && vdi.extra.empty() &&
                              !vdi.msRdp,
                          "VMware, no version, no extra text, not MS-RDP");
            checks.Expect(result.m_transp != nullptr, "transport");

            // The session's client opens its session once the channel is up.
            s.host.Connect();
            checks.Expect(s.host.WaitForWrites(1, TestSupport::kWaitLimit), "first session packet");
            const FakeChannelHost::Write w = s.host.Writes().at(0);
            checks.Expect(w.bytes.size() >= 32 && w.bytes.size() <= 1560, "packet size");
            checks.ExpectEq(std::vector<std::uint8_t>(w.bytes.begin(), w.bytes.begin() + 4),
                            std::vector<std::uint8_t>{0x45, 0x00, 0x6F, 0xA9}, "session magic");
            s.Run([&] { result.m_transp.reset(); });
        });
    }

    // A factory call in a process whose driver was never made (the host
    // refused the entry, or a tool runs without a host): no channel, an
    // error line, and a session transport that reports FatalError and
    // refuses data, instead of a fatal assert that ends the host.
    TEST(VMwareClientTransport, WithoutADriverTheTransportShowsTheFailure)
    {
        TestSupport::RunInOwnProcess([](TestSupport::ChildChecks& checks) {
            DriverTest::Scenario s;
            NoEvents events;
            OrvaneVdi::Common::TranspResult result;
            s.Run([&] { result = OrvaneVdi::Client::CreateVmwareClientTransp(s.clientLog, events); });
            checks.Expect(result.m_transp != nullptr, "a transport all the same");
            MediaBridgeControl::TranspState state = MediaBridgeControl::TranspState::Connected;
            s.Run([&] {
                state = result.m_transp->GetState().state;
                result.m_transp->SendData(Utils::ByteArray(std::string("refused")));
            });
            checks.Expect(state == MediaBridgeControl::TranspState::FatalError, "FatalError");
            checks.ExpectEq(s.log.Count("R|Error|CreateLowLevelTransport: no driver, no channel"), std::size_t{1},
                            "error line");
            const auto lines = s.log.Lines();
            checks.Expect(std::any_of(lines.begin(), lines.end(),
                                      [](const std::string& line) {
                                          return line.find("|Cannot create low level transport") != std::string::npos;
                                      }),
                          "the session transport knows");
            checks.ExpectEq(s.host.WriteCount(), std::size_t{0}, "nothing written");
            s.Run([&] { result.m_transp.reset(); });
        });
    }
}
