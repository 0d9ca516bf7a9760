#include "SessTranspLayer/StlConnection.h"

#include "Platform/PlatformTime.h"
#include "SessTranspLayer/StlLoopback.h"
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

    // The timers' tick, as the system clock would give it after being set:
    // the wall clock moved by the steps taken so far.
    std::atomic<std::int64_t> g_stepMs{0};

    Platform::dword SteppedTick()
    {
        return Platform::WallClockTickCount() + static_cast<Platform::dword>(g_stepMs.load());
    }

    class SteppedClock
    {
    public:
        SteppedClock() : m_previous(Platform::SetTickSource(&SteppedTick)) {}
        ~SteppedClock()
        {
            Platform::SetTickSource(m_previous);
            g_stepMs = 0;
        }
        SteppedClock(const SteppedClock&) = delete;
        SteppedClock& operator=(const SteppedClock&) = delete;

        void Step(std::int64_t ms) { g_stepMs += ms; }

    private:
        Platform::TickSource m_previous;
    };

    constexpr std::int64_t c_hourMs = 3600LL * 1000;
    constexpr std::int64_t c_dayMs = 24 * c_hourMs;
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
    //    (a peer that sends moves the deadline to a span after its packet).
    //  - The fragment time-out: half a packet arrives, and nothing more.
    // The client's packets are lost from the start (a step makes every timer
    // due: the client's ping would go out at once).
    TEST(StlClockStepTests, WaitsEndAfterTheirSpanWhateverTheClockDid)
    {
        struct Wait
        {
            std::string name;
            std::string disc;  // how the server's session ends
            std::function<void(StlPair&, const Utils::ByteArray& clientData)> start;
        };
        const std::vector<Wait> waits = {
            {"response wait", "disc dcRspTimeout",
             [](StlPair& pair, const Utils::ByteArray& clientData) {
                 pair.server->Disconnect();
                 pair.serverEnd->Inject(clientData);
             }},
            {"fragment", "disc dcPacketRecvTimeout",
             [](StlPair& pair, const Utils::ByteArray& clientData) {
                 pair.serverEnd->Inject(Utils::ByteArray(clientData.Data(), 20));
             }},
        };
        const std::vector<std::pair<std::string, std::int64_t>> steps = {
            {"one hour back", -c_hourMs}, {"twenty days back", -20 * c_dayMs}, {"one hour forward", c_hourMs}};
        for (const Wait& wait : waits)
        {
            for (const auto& [stepName, stepMs] : steps)
            {
                SCOPED_TRACE(wait.name + ", " + stepName);
                SteppedClock clock;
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
                pair.Run([&] { clock.Step(stepMs); });
                if (!pair.serverOwner.journal.WaitForSize(2))
                {
                    ADD_FAILURE() << "the session did not end";
                    continue;
                }
                const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
                EXPECT_EQ(pair.serverOwner.journal.Entries().at(1), wait.disc);
                EXPECT_GE(waited.count(), c_spanMs);
            }
        }
    }
}
