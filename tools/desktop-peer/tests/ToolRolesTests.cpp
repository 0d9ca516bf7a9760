// The echo benchmark role of desktop-peer: destroying it ends its benchmark
// however far the start has come. Without configuration the role is the
// responder, which never ends by itself: a stop lost between the start of
// the role's thread and its benchmark would keep the destruction waiting.

#include "ToolRoles.h"

#include "OrvaneVdi/Extras/VdiTranspBench.h"
#include "Support/WaitUntil.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

namespace
{
    // The process start-up that message threads need is registered by the
    // bridge test kit that this program links.

    // A transport that never connects: the responder waits on it.
    class IdleTransport : public MediaBridgeControl::IMbcTransp
    {
    public:
        void SendData(const Utils::ByteArray&) override {}
        MediaBridgeControl::MbcTranspState GetState() const override { return {}; }
        void Disconnect(bool) override {}
    };

    TEST(BenchRole, ADestructionRightAfterTheStartEndsTheBenchmark)
    {
        const DesktopPeer::MakeTransportFn transport = [](ZevLogV2::Log&, MediaBridgeControl::IMbcTranspEvents&) {
            return std::make_shared<IdleTransport>();
        };
        // Each round destroys the role as soon as it is made, mostly before
        // its thread has started the benchmark.
        for (int round = 0; round < 20; ++round)
        {
            auto role = std::make_unique<DesktopPeer::BenchRole>(transport, [](const std::string&) {});
            std::promise<void> ended;
            std::thread destroy([&] {
                role.reset();
                ended.set_value();
            });
            const bool endedInTime =
                ended.get_future().wait_for(TestSupport::kWaitLimit) == std::future_status::ready;
            if (!endedInTime) OrvaneVdi::Extras::StopBenchmark();  // the stop was lost: end the responder
            destroy.join();
            ASSERT_TRUE(endedInTime) << "round " << round;
        }
    }
}
