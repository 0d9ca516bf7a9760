// A host that cancels writes in the middle of a burst from the local
// application, end to end (LoadRoad.h): once the burst crosses, the host
// answers every write "cancelled" and passes none on, until the plug-in gives
// a packet up after too many cancelled writes; that ends the channel's
// session, and the host completes writes again, so a new session carries on.
// Counted by id over what the plug-in took (its "WsData" lines), every
// message either reached the desktop's application or came back to the local
// application as an "error" carrying its id, never both, none twice, in
// order: a packet given up is answered, never counted written. The give-up
// answered some of them, and messages cross again afterwards.

#include "LoadRoad.h"

#include "Support/WaitUntil.h"

namespace
{
    using LoadTest::App;
    using LoadTest::Road;
    using namespace std::chrono_literals;

    constexpr std::size_t c_count = 10000;
    constexpr std::size_t c_size = 1000;

    TEST(CancelledWrites, APacketGivenUpEndsTheSessionAndEveryMessageTakenIsDeliveredOrAnsweredOnce)
    {
        Road road;
        ASSERT_TRUE(road.Up());
        const TestSupport::LineMatch taken = TestSupport::Contains("WsData: OrvaneVdi::Ws2VirtCh::MsgSend");
        const TestSupport::LineMatch sessionUp = TestSupport::Contains("VchState: Connected");
        const std::size_t takenBefore = road.Host().CountLines(taken);
        const std::size_t upBefore = road.Host().CountLines(sessionUp);
        const std::size_t closedBefore = road.SessionsClosed();
        const std::int64_t first = road.Local().Burst(c_count, c_size);

        const std::string firstGot = "got " + std::to_string(first);
        ASSERT_TRUE(road.Remote().Process().WaitForLine([&](const std::string& l) { return l == firstGot; },
                                                        firstGot, 60s));
        ASSERT_TRUE(road.Command("results cancel"));
        ASSERT_TRUE(road.Host().WaitForLine(TestSupport::Contains("given up after"), "a packet given up", 60s));
        ASSERT_TRUE(road.Command("results complete"));
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return road.Host().CountLines(sessionUp) > upBefore; }, 60s))
            << "no new session";
        EXPECT_GT(road.SessionsClosed(), closedBefore) << "the give-up did not end the session";

        // The local application's connection stays: the plug-in takes the
        // whole burst.
        std::size_t took = 0;
        EXPECT_TRUE(TestSupport::WaitUntil(
            [&] { return (took = road.Host().CountLines(taken) - takenBefore) == c_count; }, 120s))
            << "the plug-in took " << took << " of the burst";

        // How many lines of `app` with `prefix` name one of the burst's
        // messages taken: a message delivered or answered twice counts twice.
        const auto count = [&](App& app, const std::string& prefix) {
            return app.Process().CountLines(
                [&](const std::string& l) { return LoadTest::IdIn(l, prefix, first, took).has_value(); });
        };
        std::size_t answered = 0;
        const testing::AssertionResult crossed =
            LoadTest::Crossed(road.Local(), road.Remote(), first, took, &answered, 30s);
        EXPECT_TRUE(crossed) << took << " taken, " << count(road.Remote(), "got ") << " delivered, "
                             << count(road.Local(), "error-for ") << " answered";
        if (crossed)
        {
            EXPECT_EQ(count(road.Local(), "error-for "), answered) << "a message answered twice";
        }
        EXPECT_GT(count(road.Local(), "error-for "), 0u) << "nothing was given up";
        EXPECT_TRUE(LoadTest::CrossesWithin(road.Local(), road.Remote(), 30s));
        testing::Test::RecordProperty("taken", int(took));
        testing::Test::RecordProperty("delivered", int(count(road.Remote(), "got ")));
        testing::Test::RecordProperty("answered", int(count(road.Local(), "error-for ")));
    }
}
