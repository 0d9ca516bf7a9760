// A session lost in the middle of a burst, end to end (LoadRoad.h): while one
// application's burst crosses, the host drops the channel (`disconnect`),
// which ends the plug-in's bridge and the local application's connection,
// and opens it again (`connect`). Every message of the burst arrives once,
// in order and unchanged, or its sender got one "error" for it, or it was
// written to the host before the loss and the channel lost it (the channel
// acknowledges nothing): delivered + answered + written before the loss =
// sent, where "sent" is what the plug-in or desktop-peer took from the
// application. vc-host passes on every write it took, so towards the desktop
// nothing written is lost, and every send the plug-in gives up ("Send N
// lost with the channel's session") reaches the local application as an
// "error". From the desktop, what vc-host could not deliver for want of a
// channel (its count `dropped`), what the plug-in ignored before a new
// bridge was up, and what it held for the local application when the bridge
// ended were written before the loss: one run of messages.

#include "LoadRoad.h"

#include "Support/WaitUntil.h"

#include <algorithm>

namespace
{
    using LoadTest::App;
    using LoadTest::IdIn;
    using LoadTest::Road;
    using namespace std::chrono_literals;

    constexpr std::size_t c_count = 5000;
    constexpr std::size_t c_size = 1000;

    // What became of the burst so far.
    struct Tally
    {
        std::size_t delivered = 0;
        std::size_t answered = 0;
        std::vector<std::int64_t> neither;  // neither delivered nor answered, in order
        std::vector<bool> answeredIds;      // by id from the first
        std::string fault;                  // a message twice, out of order, changed, or both
    };

    Tally Count(App& from, App& to, std::int64_t first, std::size_t count)
    {
        Tally t;
        std::vector<int> arrived(count, 0);
        std::vector<bool> answered(count, false);
        std::int64_t last = first - 1;
        for (const std::string& line : to.Process().Lines())
        {
            const std::optional<std::int64_t> id = IdIn(line, "got ", first, count);
            if (!id) continue;
            if (line.find(" bad") != std::string::npos) t.fault += "message " + std::to_string(*id) + " changed; ";
            if (*id <= last) t.fault += "message " + std::to_string(*id) + " out of order; ";
            last = std::max(last, *id);
            ++arrived[std::size_t(*id - first)];
        }
        for (const std::string& line : from.Process().Lines())
        {
            if (const std::optional<std::int64_t> id = IdIn(line, "error-for ", first, count))
            {
                if (answered[std::size_t(*id - first)]) t.fault += "message " + std::to_string(*id) + " answered twice; ";
                answered[std::size_t(*id - first)] = true;
            }
        }
        for (std::size_t i = 0; i < count; ++i)
        {
            const std::string id = std::to_string(first + std::int64_t(i));
            if (arrived[i] > 1) t.fault += "message " + id + " arrived " + std::to_string(arrived[i]) + " times; ";
            if (arrived[i] > 0 && answered[i]) t.fault += "message " + id + " arrived and was answered; ";
            t.delivered += arrived[i] > 0 ? 1 : 0;
            t.answered += answered[i] ? 1 : 0;
            if (arrived[i] == 0 && !answered[i]) t.neither.push_back(first + std::int64_t(i));
        }
        t.answeredIds = answered;
        return t;
    }

    // The ids of `t`'s messages in order of id: delivered ones, then one run
    // written before the loss, then answered ones; nothing else.
    testing::AssertionResult OneRunEach(const Tally& t, std::size_t written, std::size_t count)
    {
        if (!t.fault.empty()) return testing::AssertionFailure() << t.fault;
        if (t.delivered + t.answered + written != count)
            return testing::AssertionFailure() << t.delivered << " delivered + " << t.answered << " answered + "
                                               << written << " written before the loss != " << count << " sent";
        if (t.neither.size() != written)
            return testing::AssertionFailure() << t.neither.size() << " neither delivered nor answered, "
                                               << written << " written before the loss";
        if (!t.neither.empty() && t.neither.back() - t.neither.front() + 1 != std::int64_t(t.neither.size()))
            return testing::AssertionFailure() << "those written before the loss are not one run";
        return testing::AssertionSuccess() << t.delivered << " delivered, " << t.answered << " answered, " << written
                                           << " written before the loss";
    }

    // Drops the channel once `to` got the burst's first message, and waits
    // until the local application heard that its bridge ended.
    void LoseTheChannelMidBurst(Road& road, App& to, std::int64_t first)
    {
        const std::string firstGot = "got " + std::to_string(first);
        ASSERT_TRUE(to.Process().WaitForLine([&](const std::string& l) { return l == firstGot; }, firstGot, 60s));
        ASSERT_TRUE(road.Command("disconnect"));
        ASSERT_TRUE(road.Local().Process().WaitForLine("closed", 60s));
        // The plug-in's lines up to the bridge's end are all read.
        const TestSupport::LineMatch wsLegEnds = [](const std::string& l) {
            return l.find("R.VdiClient.WsLeg ") != std::string::npos && l.find("dtor") != std::string::npos;
        };
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return road.Host().CountLines(wsLegEnds) > 0; }, 60s));
        ASSERT_TRUE(road.Command("connect"));
    }

    TEST(SessionLoss, ABurstFromTheLocalApplicationLosesNothingWrittenAndEveryGivenUpSendIsAnswered)
    {
        Road road;
        ASSERT_TRUE(road.Up());
        const TestSupport::LineMatch taken = TestSupport::Contains("WsData: OrvaneVdi::Ws2VirtCh::MsgSend");
        const TestSupport::LineMatch givenUp = TestSupport::Contains("lost with the channel's session");
        const std::size_t takenBefore = road.Host().CountLines(taken);
        const std::int64_t first = road.Local().Burst(c_count, c_size);
        ASSERT_NO_FATAL_FAILURE(LoseTheChannelMidBurst(road, road.Remote(), first));
        // What the plug-in took of the burst before its bridge ended.
        const std::size_t sent = road.Host().CountLines(taken) - takenBefore;
        ASSERT_GT(sent, 0u);
        ASSERT_LT(sent, c_count) << "the whole burst crossed before the loss";
        Tally t;
        const bool accounted = TestSupport::WaitUntil(
            [&] {
                t = Count(road.Local(), road.Remote(), first, sent);
                return !t.fault.empty() || t.delivered + t.answered >= sent;
            },
            60s);
        EXPECT_TRUE(OneRunEach(t, 0, sent)) << (accounted ? "" : "not every message was accounted for");
        // Each send given up with the session was answered (the other answers
        // are for sends that came once the channel was gone).
        std::size_t givenUpUnanswered = 0;
        for (const std::string& line : road.Host().Lines())
        {
            const std::size_t at = line.find("Send ");
            if (at == std::string::npos || !givenUp(line)) continue;
            const std::optional<std::int64_t> id = IdIn(line.substr(at), "Send ", first, sent);
            if (id && !t.answeredIds[std::size_t(*id - first)]) ++givenUpUnanswered;
        }
        EXPECT_EQ(givenUpUnanswered, 0u) << "sends given up without an answer";
        testing::Test::RecordProperty("delivered", int(t.delivered));
        testing::Test::RecordProperty("answered", int(t.answered));
        testing::Test::RecordProperty("given_up", int(road.Host().CountLines(givenUp)));
    }

    // The new bridge takes the channel's data only once the local
    // application is connected again; until then the plug-in ignores it (one
    // warning per message). desktop-peer's session learns of the loss only
    // when its peer's pings stop coming: what it writes until then is
    // written to the host and lost, and what it holds then is answered.
    TEST(SessionLoss, ABurstFromTheDesktopLosesOnlyWhatWasWrittenBeforeTheLoss)
    {
        Road road;
        ASSERT_TRUE(road.Up());
        const TestSupport::LineMatch ignored = TestSupport::Contains("Data received but there wasn't initializing");
        const TestSupport::LineMatch down = [](const std::string& l) {
            return l.find("\"type\":\"transport_state\"") != std::string::npos &&
                   l.find("\"connected\":false") != std::string::npos;
        };
        const std::optional<std::size_t> droppedBefore = road.HostDropped();
        ASSERT_TRUE(droppedBefore);
        const std::size_t states = road.Remote().Process().CountLines(down);
        const std::int64_t first = road.Remote().Burst(c_count, c_size);
        ASSERT_NO_FATAL_FAILURE(LoseTheChannelMidBurst(road, road.Local(), first));
        // desktop-peer's session ends: the desktop's application hears that
        // the road is down, after the answers for what was not written.
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return road.Remote().Process().CountLines(down) > states; }, 60s));
        const std::optional<std::size_t> dropped = road.HostDropped();
        ASSERT_TRUE(dropped);
        const std::size_t writtenLost = *dropped - *droppedBefore + road.Host().CountLines(ignored);
        const Tally t = Count(road.Remote(), road.Local(), first, c_count);
        EXPECT_LT(t.delivered, c_count) << "the whole burst crossed before the loss";
        // Written before the loss: those vc-host dropped, those the plug-in
        // ignored, and those it held for the local application at the end.
        EXPECT_GE(t.neither.size(), writtenLost);
        EXPECT_TRUE(OneRunEach(t, t.neither.size(), c_count));
        testing::Test::RecordProperty("delivered", int(t.delivered));
        testing::Test::RecordProperty("answered", int(t.answered));
        testing::Test::RecordProperty("written_lost", int(t.neither.size()));
        testing::Test::RecordProperty("host_dropped_or_ignored", int(writtenLost));
    }
}
