// The driver's low-level transport lives on the message thread that made it:
// a call of its interface from any other thread is fatal ("Current()"), not
// a race with the thread that owns it.

#include "DriverScenario.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

namespace
{
    using DriverTest::Scenario;
    using Call = std::function<void(VdiCommon::ILowLevelTransport&)>;

    // A connected transport, called once from a thread of its own.
    void CallFromAnotherThread(const Call& call)
    {
        Scenario s;
        s.StartConnected();
        std::thread([&] { call(*s.transport); }).join();
    }

    TEST(DriverLowLevelTransportDeathTest, ACallOffItsThreadIsFatal)
    {
        const auto assertion = TestSupport::ContainsInOrder({">>>\nCurrent()\n<<<"});
        const auto offThread = [&](std::string name, Call call) {
            return TestSupport::DeathCase{std::move(name), [call] { CallFromAnotherThread(call); }, SIGTERM,
                                          assertion};
        };
        TestSupport::ExpectDeaths({
            offThread("SendPacket",
                      [](VdiCommon::ILowLevelTransport& t) {
                          t.SendPacket(Utils::ByteArray(std::string("p")), [](const VdiCommon::SendDataRes&) {});
                      }),
            offThread("CanSend", [](VdiCommon::ILowLevelTransport& t) { static_cast<void>(t.CanSend(1)); }),
            offThread("Start", [](VdiCommon::ILowLevelTransport& t) { t.Start(); }),
            offThread("PauseRecv", [](VdiCommon::ILowLevelTransport& t) { t.PauseRecv(true); }),
            offThread("RecvPassedOn", [](VdiCommon::ILowLevelTransport& t) { t.RecvPassedOn(1); }),
        });
    }
}
