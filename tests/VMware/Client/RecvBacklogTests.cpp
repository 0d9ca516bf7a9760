// RecvBacklog: what the driver may hold of the desktop's data. Packets are
// posted up to the bound exactly, the one past it starts a reset; during the
// reset nothing is handed on, and its end reports everything dropped and
// gives the whole room back. What a paused receiver passes on gives its room
// back, earliest first, and is progress. A small bound stands for the real
// one.

#include "VMware/Client/RecvBacklog.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace
{
    using VMware::Client::RecvBacklog;
    using Arrival = RecvBacklog::Arrival;

    constexpr RecvBacklog::Figures c_bound{4, 1000};

    // The driver's lock, held for the call it is given to, as the driver
    // holds it.
    RecvBacklog::DriverLock DriverLockHeld()
    {
        static std::mutex driverLock;
        return RecvBacklog::DriverLock(driverLock);
    }

    struct EdgeCase
    {
        const char* name;
        std::vector<std::size_t> sizes;  // arriving in this order, none taken
        Arrival last;                    // what the last one gets
    };

    class RecvBacklogEdge : public testing::TestWithParam<EdgeCase>
    {
    };

    TEST_P(RecvBacklogEdge, TheLastPacketIsPostedOnlyWithinTheBound)
    {
        RecvBacklog backlog(c_bound);
        const std::vector<std::size_t>& sizes = GetParam().sizes;
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
        {
            ASSERT_EQ(backlog.Arrived(DriverLockHeld(), sizes[i]), Arrival::Post) << "packet " << i;
        }
        EXPECT_EQ(backlog.Arrived(DriverLockHeld(), sizes.back()), GetParam().last);
    }

    INSTANTIATE_TEST_SUITE_P(
        Bound, RecvBacklogEdge,
        testing::Values(EdgeCase{"AtThePacketBound", {10, 10, 10, 10}, Arrival::Post},
                        EdgeCase{"OnePacketPast", {10, 10, 10, 10, 10}, Arrival::Overflow},
                        EdgeCase{"AtTheByteBound", {400, 400, 200}, Arrival::Post},
                        EdgeCase{"OneBytePast", {400, 400, 201}, Arrival::Overflow},
                        EdgeCase{"OnePacketOfTheWholeBound", {1000}, Arrival::Post},
                        EdgeCase{"OnePacketLargerThanTheBound", {1001}, Arrival::Overflow}),
        [](const testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

    // `count` packets of `size` bytes posted and handed on.
    void PostAndTake(RecvBacklog& backlog, int count, std::size_t size)
    {
        for (int i = 0; i < count; ++i)
        {
            ASSERT_EQ(backlog.Arrived(DriverLockHeld(), size), Arrival::Post) << "packet " << i;
            ASSERT_TRUE(backlog.Taken(size)) << "packet " << i;
        }
    }

    // Packets handed on while the channel is not paused give their room back
    // at once; those handed on while it is paused keep it until the pause ends.
    TEST(RecvBacklog, RoomComesBackAsPacketsAreHandedOnUnpaused)
    {
        RecvBacklog backlog(c_bound);
        for (int round = 0; round < 3; ++round)
        {
            for (int i = 0; i < 4; ++i) ASSERT_EQ(backlog.Arrived(DriverLockHeld(), 250), Arrival::Post);
            for (int i = 0; i < 4; ++i) ASSERT_TRUE(backlog.Taken(250));
        }

        backlog.Pause(true);
        PostAndTake(backlog, 4, 100);
        backlog.Pause(true);  // a repeated pause changes nothing
        backlog.Pause(false);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(backlog.Arrived(DriverLockHeld(), 100), Arrival::Post);
    }

    TEST(RecvBacklog, HeldWhilePausedCountsTowardsTheBound)
    {
        RecvBacklog backlog(c_bound);
        backlog.Pause(true);
        PostAndTake(backlog, 4, 10);
        EXPECT_EQ(backlog.Arrived(DriverLockHeld(), 10), Arrival::Overflow);
    }

    // Two packets held while paused, two posted and not run, the one past
    // the bound and two more from the host: nothing of them reaches the
    // session transport after the overflow, all seven are reported, and the
    // whole room is back afterwards.
    TEST(RecvBacklog, AnOverflowDropsEverythingHeldUntilItsEnd)
    {
        RecvBacklog backlog(c_bound);
        backlog.Pause(true);
        PostAndTake(backlog, 2, 100);
        ASSERT_EQ(backlog.Arrived(DriverLockHeld(), 200), Arrival::Post);
        ASSERT_EQ(backlog.Arrived(DriverLockHeld(), 200), Arrival::Post);
        ASSERT_EQ(backlog.Arrived(DriverLockHeld(), 10), Arrival::Overflow);
        EXPECT_EQ(backlog.Arrived(DriverLockHeld(), 20), Arrival::Drop);
        EXPECT_EQ(backlog.Arrived(DriverLockHeld(), 30), Arrival::Drop);
        EXPECT_FALSE(backlog.Taken(200));
        EXPECT_FALSE(backlog.Taken(200));

        const RecvBacklog::Figures dropped = backlog.EndOverflow(DriverLockHeld());
        EXPECT_EQ(dropped.packets, 7u);
        EXPECT_EQ(dropped.bytes, 660u);

        backlog.Pause(false);
        PostAndTake(backlog, 3, 250);
        PostAndTake(backlog, 1, 1000);
        EXPECT_EQ(backlog.EndOverflow(DriverLockHeld()).packets, 0u);
    }

    // The calls that need the driver's lock refuse one that is not held: a
    // host thread bringing a packet outside the lock would race the reset.
    TEST(RecvBacklogDeathTest, TheCallsUnderTheDriversLockRefuseALockNotHeld)
    {
        const auto assertion = TestSupport::ContainsInOrder({">>>\nlock.owns_lock()\n<<<"});
        TestSupport::ExpectDeaths({
            {"Arrived",
             [] {
                 RecvBacklog backlog(c_bound);
                 static_cast<void>(backlog.Arrived(RecvBacklog::DriverLock(), 10));
             },
             SIGTERM, assertion},
            {"EndOverflow",
             [] {
                 RecvBacklog backlog(c_bound);
                 static_cast<void>(backlog.EndOverflow(RecvBacklog::DriverLock()));
             },
             SIGTERM, assertion},
        });
    }

    // What counts towards the wait mark, and what is progress (what moves
    // towards the local application): a table of steps, the last of which
    // is judged. While the receiver has paused the channel, the packets
    // handed on count until it passes them on or reads on; what it passes
    // on goes earliest first and never below nothing, and anything it
    // passes on is progress.
    struct Step
    {
        enum Op
        {
            Arrive,  // a packet of `value` bytes is posted
            Take,    // `value` posted packets are handed on
            Pause,
            Resume,
            PassOn,  // the receiver passed on `value` packets
        } op;
        std::size_t value = 0;
    };

    struct CountingCase
    {
        const char* name;
        std::vector<Step> steps;
        bool aboveMark;    // after the last step
        bool progressed;   // by the last step
    };

    void PrintTo(const CountingCase& c, std::ostream* out) { *out << c.name; }

    class RecvBacklogCounting : public testing::TestWithParam<CountingCase>
    {
    };

    TEST_P(RecvBacklogCounting, TheLastStepMovesTheCountAndTheProgressAsTold)
    {
        using Clock = RecvBacklog::Clock;
        // A mark of 4 packets or 4000 bytes, within the bound.
        RecvBacklog backlog({16, 16000}, {4, 4000});
        const std::vector<Step>& steps = GetParam().steps;
        std::vector<std::size_t> posted;
        const auto run = [&](const Step& step) {
            switch (step.op)
            {
            case Step::Arrive:
                ASSERT_EQ(backlog.Arrived(DriverLockHeld(), step.value), Arrival::Post);
                posted.push_back(step.value);
                break;
            case Step::Take:
                for (std::size_t i = 0; i < step.value; ++i)
                {
                    ASSERT_TRUE(backlog.Taken(posted.front()));
                    posted.erase(posted.begin());
                }
                break;
            case Step::Pause: backlog.Pause(true); break;
            case Step::Resume: backlog.Pause(false); break;
            case Step::PassOn: backlog.PassedOn(step.value); break;
            }
        };
        for (std::size_t i = 0; i + 1 < steps.size(); ++i) ASSERT_NO_FATAL_FAILURE(run(steps[i]));
        // The clock moves on from the last progress, so that any new one is later.
        while (Clock::now() <= backlog.LastProgress())
        {
        }
        const Clock::time_point before = Clock::now();
        ASSERT_NO_FATAL_FAILURE(run(steps.back()));
        EXPECT_EQ(backlog.AboveWaitMark(), GetParam().aboveMark);
        EXPECT_EQ(backlog.LastProgress() >= before, GetParam().progressed);
    }

    INSTANTIATE_TEST_SUITE_P(
        WaitMark, RecvBacklogCounting,
        testing::Values(
            CountingCase{"PostedPacketsReachTheMark", {{Step::Arrive, 10}, {Step::Arrive, 10}, {Step::Arrive, 10},
                                                       {Step::Arrive, 10}}, true, false},
            CountingCase{"HandedOnWhileReadingIsProgress", {{Step::Arrive, 10}, {Step::Arrive, 10},
                                                            {Step::Arrive, 10}, {Step::Arrive, 10}, {Step::Take, 1}},
                         false, true},
            CountingCase{"HandedOnWhilePausedStaysCounted", {{Step::Pause}, {Step::Arrive, 10}, {Step::Arrive, 10},
                                                             {Step::Arrive, 10}, {Step::Arrive, 10}, {Step::Take, 4}},
                         true, false},
            CountingCase{"PassedOnWhilePausedGivesRoomBackAndIsProgress",
                         {{Step::Pause}, {Step::Arrive, 10}, {Step::Arrive, 10}, {Step::Arrive, 10},
                          {Step::Arrive, 10}, {Step::Take, 4}, {Step::PassOn, 1}},
                         false, true},
            CountingCase{"PassedOnGoesEarliestFirst",
                         {{Step::Pause}, {Step::Arrive, 1000}, {Step::Arrive, 3000}, {Step::Arrive, 500},
                          {Step::Take, 3}, {Step::PassOn, 1}},
                         false, true},
            CountingCase{"PassedOnNeverGoesBelowNothing",
                         {{Step::Pause}, {Step::Arrive, 10}, {Step::Take, 1}, {Step::PassOn, 5}, {Step::Arrive, 10},
                          {Step::Arrive, 10}, {Step::Arrive, 10}, {Step::Arrive, 10}},
                         true, false},
            CountingCase{"PostedNotHandedOnIsNotPassedOn",
                         {{Step::Pause}, {Step::Arrive, 10}, {Step::Arrive, 10}, {Step::Arrive, 10},
                          {Step::Arrive, 10}, {Step::PassOn, 4}},
                         true, true},
            CountingCase{"PassingOnWhatCameBeforeThePauseIsProgress",
                         {{Step::Pause}, {Step::Arrive, 10}, {Step::Arrive, 10}, {Step::Arrive, 10},
                          {Step::Arrive, 10}, {Step::Take, 4}, {Step::PassOn, 0}},
                         true, true},
            CountingCase{"TheEndOfThePauseGivesTheRestBack",
                         {{Step::Pause}, {Step::Arrive, 10}, {Step::Arrive, 10}, {Step::Arrive, 10},
                          {Step::Arrive, 10}, {Step::Take, 4}, {Step::PassOn, 1}, {Step::Arrive, 10},
                          {Step::Take, 1}, {Step::Resume}},
                         false, true}),
        [](const testing::TestParamInfo<CountingCase>& info) { return std::string(info.param.name); });
}
