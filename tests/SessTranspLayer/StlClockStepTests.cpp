#include "SessTranspLayer/StlConnection.h"

#include "SessTranspLayer/StlLoopback.h"
#include "Support/SteppedWallClock.h"
#include "Support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace
{
    using StlTest::Param;
    using StlTest::StlPair;
    using Clock = std::chrono::steady_clock;

    using TestSupport::SteppedWallClock;
    // The span of each wait: longer than the timer thread's longest sleep
    // (one second), so that it sees the step while the wait runs.
    constexpr std::uint32_t c_spanMs = 2000;
    // No ping in the test's time.
    constexpr std::uint32_t c_pingNeverMs = 3600 * 1000;

    // The system clock is set back or forward while a wait of the server
    // runs: the wait still ends the session once its span has passed,
    // neither earlier nor an hour (or twenty days) later, and nothing throws
    // out of a timer.
    //  - The response wait: the server asks to close the session and the
    //    client's answer is lost, while a data packet of the client comes in
    //    (delivered; a peer that sends moves the deadline to a span after
    //    its packet).
    //  - The fragment time-out: half a packet arrives, and nothing more.
    // The client's packets are lost from the start.
    TEST(StlClockStepTests, WaitsEndAfterTheirSpanWhateverTheClockDid)
    {
        struct Wait
        {
            std::string name;
            std::vector<std::string> heard;  // by the server's owner after "connected"
            std::function<void(StlPair&, const Utils::ByteArray& clientData)> start;
        };
        const std::vector<Wait> waits = {
            {"response wait", {"data 4", "disc dcRspTimeout"},
             [](StlPair& pair, const Utils::ByteArray& clientData) {
                 pair.server->Disconnect();
                 pair.serverEnd->Inject(clientData);
             }},
            {"fragment", {"disc dcPacketRecvTimeout"},
             [](StlPair& pair, const Utils::ByteArray& clientData) {
                 pair.serverEnd->Inject(Utils::ByteArray(clientData.Data(), 20));
             }},
        };
        for (const Wait& wait : waits)
        {
            for (const SteppedWallClock::StepCase& step : SteppedWallClock::StepsToSurvive())
            {
                SCOPED_TRACE(wait.name + ", " + step.name);
                SteppedWallClock clock;
                SessTranspLayer::StlConnectionParam server = Param(false, c_spanMs, c_pingNeverMs);
                server.fragmentTimeoutMs = c_spanMs;
                StlPair pair(Param(true, 20000, c_pingNeverMs), server);
                ASSERT_TRUE(pair.WaitConnected());

                const Clock::time_point started = Clock::now();
                pair.Run([&] {
                    const Utils::ByteArray data = pair.client->GetRawPacketToSend(Utils::ByteArray(std::string("late")));
                    pair.clientEnd->toPeer = [](Utils::ByteArray&) { return false; };
                    wait.start(pair, data);
                });
                // The step comes after what the wait started on was handled.
                pair.Run([&] { clock.Step(step.ms); });
                if (!pair.serverOwner.journal.WaitForSize(1 + wait.heard.size()))
                {
                    ADD_FAILURE() << "the session did not end";
                    continue;
                }
                const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
                std::vector<std::string> expected{"connected"};
                expected.insert(expected.end(), wait.heard.begin(), wait.heard.end());
                EXPECT_EQ(pair.serverOwner.journal.Entries(), expected);
                EXPECT_GE(waited.count(), c_spanMs);
            }
        }
    }
}
