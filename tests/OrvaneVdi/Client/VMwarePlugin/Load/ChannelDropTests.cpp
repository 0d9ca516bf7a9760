// The bridge torn down in the middle of a burst from the local application,
// end to end (LoadRoad.h), with a host whose queue holds 8 writes (a write
// beyond them is refused for now, as a busy client does): the host drops the
// channel (`disconnect`) at several moments of the burst, with write results
// held or given at once, or the local application asks the plug-in to exit
// (`request_exit`). Counted by id, every message the plug-in took (its
// "WsData" line) either reached the desktop's application or came back to
// the local application as an "error" carrying its id, never both, none
// twice, in order: vc-host passes every write it took on to the desktop, so
// nothing the host took is lost, and whatever it never took is answered
// before the local application's connection closes. A host may also cancel
// writes right before the drop, as a real client cancels every write it
// holds at a disconnection: it holds its writes unsent and cancels them all,
// then drops the channel; or it cancels every write from the moment on and
// drops the channel at once. A cancelled write reaches no peer, so its
// message must come back as an "error".
// A real host does not wait for the writes on their way when its channel
// goes: a racing host (`disconnect-mode racing`) fires the disconnected
// event while the plug-in goes on writing, and the writes it took and has
// not passed on yet go with the channel, unanswered. The plug-in counts
// those written (at a disconnection, what the host already has counts as
// written), so a message that lay in one of them neither reaches the
// desktop nor is answered: there may be at most as many such messages as
// the host lost writes (vc-host's `lost`), and none before a message that
// arrived. Every other host loses none (checked), so every message is
// accounted for.

#include "LoadRoad.h"

#include "Support/WaitUntil.h"

namespace
{
    using LoadTest::App;
    using LoadTest::Road;
    using namespace std::chrono_literals;

    constexpr std::size_t c_size = 1000;

    const TestSupport::LineMatch c_taken = TestSupport::Contains("WsData: OrvaneVdi::Ws2VirtCh::MsgSend");

    struct Teardown
    {
        const char* name;
        const char* results;  // the host's write results: "hold", "hold-unsent" or "complete"
        std::size_t count;    // messages in the burst
        // The bridge ends once the plug-in took this many of the burst and
        // this many of those have not reached the desktop yet.
        std::size_t taken;
        std::size_t held;
        // The local application asks to exit; else the host drops the channel.
        bool requestExit;
        // A vc-host command right before the drop ("" for none).
        const char* beforeTheDrop = "";
    };

    void PrintTo(const Teardown& t, std::ostream* os) { *os << t.name; }

    class ChannelDrop : public testing::TestWithParam<Teardown>
    {
    };

    // With results held the host takes 8 writes and refuses the rest, so the
    // plug-in stops taking once its bounds are full (about 1,100 messages),
    // and a smaller burst is taken whole, which lets the local application's
    // next message (its exit) through. With results at once the burst flows
    // at the host's pace (about 10,000 messages a second), from tens to a
    // thousand on their way, fewer while the road keeps up with the
    // application (early in the burst, and longer under a sanitizer): the
    // burst goes on well past the last moment, so that one comes.
    TEST_P(ChannelDrop, EveryMessageTakenIsDeliveredOrAnsweredOnce)
    {
        const Teardown& t = GetParam();
        Road road;
        ASSERT_TRUE(road.Up());
        ASSERT_TRUE(road.Command("queue-limit 8"));
        ASSERT_TRUE(road.Command(std::string("results ") + t.results));
        const std::size_t takenBefore = road.Host().CountLines(c_taken);
        const std::int64_t first = road.Local().Burst(t.count, c_size);

        // How many of the burst's messages `app` logged with `prefix`, among
        // the first `of`.
        const auto count = [&](App& app, const std::string& prefix, std::size_t of) {
            return app.Process().CountLines(
                [&](const std::string& l) { return LoadTest::IdIn(l, prefix, first, of).has_value(); });
        };
        std::size_t taken = 0;
        ASSERT_TRUE(TestSupport::WaitUntil(
            [&] {
                taken = road.Host().CountLines(c_taken) - takenBefore;
                return taken >= t.taken && taken - count(road.Remote(), "got ", t.count) >= t.held;
            },
            60s))
            << "the moment did not come: " << taken << " taken";
        if (*t.beforeTheDrop != '\0')
        {
            ASSERT_TRUE(road.Command(t.beforeTheDrop));
        }
        ASSERT_TRUE(t.requestExit ? road.Local().Step("request_exit bye") : road.Command("disconnect"));
        ASSERT_TRUE(road.Local().Process().WaitForLine("closed", 60s));
        // The plug-in's lines up to the bridge's end are all read: it takes nothing more.
        const TestSupport::LineMatch wsLegEnds = [](const std::string& l) {
            return l.find("R.VdiClient.WsLeg ") != std::string::npos && l.find("dtor") != std::string::npos;
        };
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return road.Host().CountLines(wsLegEnds) > 0; }, 60s));
        taken = road.Host().CountLines(c_taken) - takenBefore;

        const std::optional<std::size_t> lost = road.HostLost();
        ASSERT_TRUE(lost);
        // Only a racing host loses writes; every other one passes on or
        // cancels, while their channel is open, every write it took.
        if (std::string(t.beforeTheDrop) != "disconnect-mode racing")
        {
            EXPECT_EQ(*lost, 0u) << "writes lost by a host that waits for them";
        }

        LoadTest::Crossing crossing;
        EXPECT_TRUE(LoadTest::CrossedUpToLost(road.Local(), road.Remote(), first, taken, *lost, crossing, 20s))
            << taken << " taken, " << crossing.delivered << " delivered, " << crossing.answered << " answered, "
            << crossing.neither << " neither, " << *lost << " writes lost by the host";
        testing::Test::RecordProperty("taken", int(taken));
        testing::Test::RecordProperty("delivered", int(crossing.delivered));
        testing::Test::RecordProperty("answered", int(crossing.answered));
        testing::Test::RecordProperty("neither", int(crossing.neither));
        testing::Test::RecordProperty("lost", int(*lost));
    }

    INSTANTIATE_TEST_SUITE_P(Teardowns, ChannelDrop,
                             testing::Values(Teardown{"DropEarlyResultsHeld", "hold", 3000, 20, 10, false},
                                             Teardown{"DropMidResultsHeld", "hold", 3000, 300, 250, false},
                                             Teardown{"DropOnceFullResultsHeld", "hold", 3000, 1000, 950, false},
                                             Teardown{"DropEarlyResultsAtOnce", "complete", 40000, 2000, 100, false},
                                             Teardown{"DropMidResultsAtOnce", "complete", 40000, 10000, 100, false},
                                             Teardown{"DropLateResultsAtOnce", "complete", 40000, 18000, 100, false},
                                             Teardown{"RequestExitResultsHeld", "hold", 500, 500, 450, true},
                                             Teardown{"CancelsThenDropEarlyResultsHeld", "hold-unsent", 3000, 20, 10,
                                                      false, "disconnect-cancels before"},
                                             Teardown{"CancelsThenDropMidResultsHeld", "hold-unsent", 3000, 300, 250,
                                                      false, "disconnect-cancels before"},
                                             Teardown{"CancelsThenDropOnceFullResultsHeld", "hold-unsent", 3000, 1000,
                                                      950, false, "disconnect-cancels before"},
                                             Teardown{"CancellingThenDropMidResultsAtOnce", "complete", 40000, 10000,
                                                      100, false, "results cancel"},
                                             Teardown{"RacingDropEarlyResultsHeld", "hold-unsent", 3000, 20, 10, false,
                                                      "disconnect-mode racing"},
                                             Teardown{"RacingDropMidResultsHeld", "hold-unsent", 3000, 300, 250, false,
                                                      "disconnect-mode racing"},
                                             Teardown{"RacingDropOnceFullResultsHeld", "hold-unsent", 3000, 1000, 950,
                                                      false, "disconnect-mode racing"},
                                             Teardown{"RacingDropEarlyResultsAtOnce", "complete", 40000, 2000, 100,
                                                      false, "disconnect-mode racing"},
                                             Teardown{"RacingDropMidResultsAtOnce", "complete", 40000, 10000, 100,
                                                      false, "disconnect-mode racing"},
                                             Teardown{"RacingDropLateResultsAtOnce", "complete", 40000, 18000, 100,
                                                      false, "disconnect-mode racing"}),
                             [](const testing::TestParamInfo<Teardown>& info) { return std::string(info.param.name); });
}
