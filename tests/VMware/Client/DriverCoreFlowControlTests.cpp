// The driver's send list under load, against the fake host, one process per
// scenario: a burst beyond the list's room is held back whole (TryLater, or
// a refused CanSend) and resumed by one OnSendRoom; writes that the host
// refuses only for now are made again in order until they are taken; a lost
// channel answers every packet not answered yet once ("Ok" when the host has
// it, else Failed); nothing reaches a transport that is gone.

#include "DriverScenario.h"

#include "Support/OwnProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace
{
    using DriverTest::Accepted;
    using DriverTest::Flush;
    using DriverTest::Names;
    using DriverTest::Packets;
    using DriverTest::Scenario;
    using DriverTest::SendAll;
    using DriverTest::SendPastTheHostsQueue;
    using DriverTest::Texts;
    using DriverTest::Writes;
    using TestSupport::ChildChecks;
    using TestSupport::RunInOwnProcess;

    const std::string c_fullLine = "R.DriverCore|Error|SendPacket cannot send packet, ll queue is full";

    bool CanSend(Scenario& s, std::size_t packets)
    {
        bool res = false;
        s.Run([&] { res = s.transport->CanSend(packets); });
        return res;
    }

    // The host answers the taken writes [from, to) in order.
    void Complete(Scenario& s, std::size_t from, std::size_t to)
    {
        const Writes accepted = Accepted(s);
        for (std::size_t i = from; i < to; ++i) s.host.CompleteWrite(accepted.at(i).userData);
    }

    std::size_t Rooms(const Scenario& s)
    {
        const auto e = s.events.journal.Entries();
        return static_cast<std::size_t>(std::count(e.begin(), e.end(), std::string("room")));
    }

    // The results that are `outcome` ("Ok", "Failed", ...).
    std::size_t Outcomes(const Scenario& s, const std::string& outcome)
    {
        const auto r = s.results.Entries();
        return static_cast<std::size_t>(std::count_if(r.begin(), r.end(), [&](const std::string& x) {
            return x.size() > outcome.size() && x.compare(x.size() - outcome.size() - 1, std::string::npos,
                                                          " " + outcome) == 0;
        }));
    }

    // The list holds 1000 packets. A burst meets the bound in two ways: the
    // session transport asks for a packet's pieces first, or an owner writes
    // past the room. Either way nothing beyond the room is written, the full
    // list is logged once per episode, and OnSendRoom comes once, when the
    // list has drained to 500.
    TEST(DriverCoreFlowControl, BurstBeyondTheRoomIsHeldBackWholeAndResumedOncePerEpisode)
    {
        struct Case
        {
            const char* name;
            bool askFirst;
        };
        for (const Case& c : {Case{"pieces asked for first", true}, Case{"written past the room", false}})
        {
            SCOPED_TRACE(c.name);
            RunInOwnProcess([&](ChildChecks& checks) {
                Scenario s;
                checks.Expect(s.StartConnected(), "started and connected");
                std::size_t answered = 0;  // results so far
                std::size_t taken = 0;     // packets the driver took (and wrote) so far
                for (std::size_t episode = 1; episode <= 2; ++episode)
                {
                    const std::string e = "e" + std::to_string(episode) + "-";
                    const auto burst = Packets(e, 990);
                    SendAll(s, burst);
                    std::size_t held = 990;
                    if (c.askFirst)
                    {
                        checks.Expect(!CanSend(s, 20) && !CanSend(s, 11), "20 or 11 more pieces do not fit");
                        checks.Expect(CanSend(s, 10), "10 do");
                    }
                    else
                    {
                        const auto over = Packets(e + "over", 20);
                        SendAll(s, over);
                        held = 1000;
                        checks.Expect(s.results.WaitForSize(answered + 10), "TryLater");
                        const auto r = s.results.Entries();
                        const std::vector<Utils::ByteArray> beyond(over.begin() + 10, over.end());
                        checks.ExpectEq(std::vector<std::string>(r.end() - 10, r.end()), Names(beyond, " TryLater"),
                                        "the ten beyond");
                        answered += 10;
                    }
                    checks.ExpectEq(Accepted(s).size(), taken + held, "nothing beyond the room is written");
                    checks.ExpectEq(s.log.Count(c_fullLine), episode, "one line per episode");

                    // The host answers; the room report waits for 500 left.
                    Complete(s, taken, taken + held - 501);
                    Flush(s);
                    checks.ExpectEq(Rooms(s), episode - 1, "no room report above 500");
                    Complete(s, taken + held - 501, taken + held - 500);
                    checks.Expect(TestSupport::WaitUntil([&] { return Rooms(s) == episode; }), "room report");
                    Complete(s, taken + held - 500, taken + held);
                    taken += held;
                    answered += held;
                    checks.Expect(s.results.WaitForSize(answered), "every taken packet answered");
                    Flush(s);
                    checks.ExpectEq(Rooms(s), episode, "one room report per episode");
                    checks.ExpectEq(s.log.Count(c_fullLine), episode, "still one line per episode");
                }
                // What was held back goes whole once there is room.
                const auto pieces = Packets("piece", 20);
                checks.Expect(CanSend(s, 20), "room for the pieces");
                SendAll(s, pieces);
                const auto texts = Texts(Accepted(s));
                checks.ExpectEq(std::vector<std::string>(texts.end() - 20, texts.end()), Names(pieces), "in order");
                checks.ExpectEq(Outcomes(s, "Failed"), std::size_t{0}, "no Failed");
                checks.ExpectEq(s.events.offThread.load(), 0, "reports off the client thread");
            });
        }
    }

    // A session packet whose pieces outnumber the whole list goes alone: it
    // is refused while anything is queued, and taken whole once the list is
    // empty.
    TEST(DriverCoreFlowControl, PacketLargerThanTheListGoesAloneOnceItIsEmpty)
    {
        RunInOwnProcess([](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.StartConnected(), "started and connected");
            SendAll(s, Packets("first", 1));
            checks.Expect(!CanSend(s, 1500), "not beside another packet");
            Complete(s, 0, 1);
            checks.Expect(s.events.journal.WaitForSize(2), "room report");
            checks.ExpectEq(s.events.journal.Entries().back(), std::string("room"), "room once the list is empty");

            checks.Expect(CanSend(s, 1500), "alone");
            const auto big = Packets("big", 1500);
            SendAll(s, big);
            const auto texts = Texts(Accepted(s));
            checks.ExpectEq(std::vector<std::string>(texts.begin() + 1, texts.end()), Names(big),
                            "all pieces in order");
            checks.Expect(!CanSend(s, 1), "nothing beside it");
            Complete(s, 1, 1501);
            checks.Expect(s.results.WaitForSize(1501), "answered");
            checks.ExpectEq(s.results.Entries().back(), std::string("big1499 Ok"), "the last piece");
            checks.ExpectEq(Outcomes(s, "Ok"), std::size_t{1501}, "every piece Ok");
        });
    }

    // A host whose queue is full answers a write "no buffer" (8) or "no
    // memory" (12): the driver makes the same write again, at the host's next
    // write result or after a short time, holding the packets behind it, so
    // every packet is written once, in order, and completes.
    TEST(DriverCoreFlowControl, WritesTheHostRefusesForNowAreMadeAgainInOrder)
    {
        struct Case
        {
            const char* name;
            std::function<void(FakeChannelHost::Host&)> refuse;
            unsigned code;
        };
        const Case cases[] = {
            {"no buffer three times, made again after a while", [](auto& h) { h.ScriptWriteResults({8, 8, 8}); }, 8},
            {"no memory once", [](auto& h) { h.ScriptWriteResults({12}); }, 12},
            {"a host queue of two, made again at each result", [](auto& h) { h.SetQueueLimit(2); }, 8},
            {"refused for 30 ms", [](auto& h) { h.RefuseWritesFor(std::chrono::milliseconds(30)); }, 8},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            RunInOwnProcess([&](ChildChecks& checks) {
                Scenario s;
                checks.Expect(s.StartConnected(), "started and connected");
                c.refuse(s.host);
                const auto packets = Packets("p", 6);
                SendAll(s, packets);
                // The host answers each write it took, as it takes them.
                for (std::size_t i = 0; i < packets.size(); ++i)
                {
                    checks.Expect(TestSupport::WaitUntil([&] { return Accepted(s).size() > i; }), "taken");
                    Complete(s, i, i + 1);
                }
                checks.Expect(s.results.WaitForSize(packets.size()), "results");
                checks.ExpectEq(Texts(Accepted(s)), Names(packets), "each written once, in order");
                checks.ExpectEq(s.results.Entries(), Names(packets, " Ok"), "each Ok, in order");
                checks.Expect(s.host.RefusedCount() > 0, "the host refused");
                checks.ExpectEq(s.log.Count(fmt::format("R.DriverCore|Warning|VirtualChannelWrite to channel "
                                                        "'TxKoVCh' handle '7' refused '{}' for now, written "
                                                        "again later",
                                                        c.code)),
                                std::size_t{1}, "one line for the episode");
                checks.ExpectEq(s.log.Count(c_fullLine), std::size_t{0}, "the list itself never filled");
            });
        }
    }

    // The channel is lost with packets written and not answered, and with
    // packets held behind a refused write: each sender hears one answer, in
    // order, "Ok" for those the host has (they may have reached the desktop)
    // and "Failed" for those it never got, and nothing held is written
    // afterwards. A packet written while no channel is open (the host
    // refuses it) hears Failed before the next channel is reported.
    TEST(DriverCoreFlowControl, LostChannelAnswersEveryPacketNotAnsweredOnce)
    {
        RunInOwnProcess([](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.StartConnected(), "started and connected");
            checks.Expect(SendPastTheHostsQueue(s, 2, Packets("p", 5)), "held");
            const Writes written = Accepted(s);
            checks.ExpectEq(Texts(written), std::vector<std::string>{"p0", "p1"}, "two written, three held");

            s.host.Disconnect();
            checks.Expect(s.results.WaitForSize(5), "answered");
            const std::vector<std::string> lostAnswers = {"p0 Ok", "p1 Ok", "p2 Failed", "p3 Failed", "p4 Failed"};
            checks.ExpectEq(s.results.Entries(), lostAnswers, "written Ok, held Failed, in order");
            // The host's late answers for the lost channel change nothing.
            for (const FakeChannelHost::Write& w : written) s.host.CompleteWrite(w.userData);
            s.host.SetQueueLimit(0);

            const auto closed = Packets("closed", 1);
            SendAll(s, closed);
            checks.ExpectEq(s.host.Writes().back().openHandle, libVMware::UINT{0}, "written with handle 0");
            s.host.Connect();
            checks.Expect(s.events.journal.WaitForSize(3), "connected again");
            checks.Expect(s.results.WaitForSize(6), "the closed channel's write answered");
            checks.ExpectEq(s.results.Entries().back(), std::string("closed0 Failed"), "Failed");

            const auto fresh = Packets("fresh", 1);
            SendAll(s, fresh);
            s.host.CompleteWrite(Accepted(s).back().userData);
            checks.Expect(s.results.WaitForSize(7), "fresh result");
            Flush(s);
            std::vector<std::string> expected = lostAnswers;
            expected.insert(expected.end(), {"closed0 Failed", "fresh0 Ok"});
            checks.ExpectEq(s.results.Entries(), expected, "one result per packet");
            checks.ExpectEq(Texts(Accepted(s)), std::vector<std::string>{"p0", "p1", "fresh0"},
                            "nothing held was written after the loss");
            checks.ExpectEq(s.events.journal.Entries(),
                            std::vector<std::string>{"connected 1 1600", "connected 0 0", "connected 1 1600"},
                            "reports");
        });
    }

    // The transport goes, without settling, while packets are held behind a
    // refused write, its retry is due and a refusal episode is open: nothing
    // of it is written, answered or reported afterwards (the held packets it
    // takes along are counted in the log), and the next transport starts
    // afresh.
    TEST(DriverCoreFlowControl, NothingReachesATransportThatIsGone)
    {
        RunInOwnProcess([](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.StartConnected(), "started and connected");
            checks.Expect(SendPastTheHostsQueue(s, 1, Packets("old", 3)), "held");
            checks.Expect(!CanSend(s, 1000), "refused: an episode is open");
            s.DropTransport();

            s.host.SetQueueLimit(0);
            s.host.CompleteWrite(Accepted(s).at(0).userData);
            s.host.Disconnect();
            s.host.Connect();
            s.MakeTransport();
            s.Run([&] { s.transport->Start(); });
            SendAll(s, Packets("fresh", 1));
            s.host.CompleteWrite(Accepted(s).back().userData);
            checks.Expect(s.results.WaitForSize(1), "fresh result");
            Flush(s);
            checks.ExpectEq(s.results.Entries(), std::vector<std::string>{"fresh0 Ok"}, "only the new sender hears");
            checks.ExpectEq(Texts(Accepted(s)), std::vector<std::string>{"old0", "fresh0"},
                            "the gone transport's held packets are never written");
            checks.ExpectEq(s.events.journal.Entries(),
                            std::vector<std::string>{"connected 1 1600", "connected 1 1600"}, "no late report");
            checks.ExpectEq(s.log.Count(c_fullLine), std::size_t{1}, "the old episode's line only");
            checks.ExpectEq(s.log.Count("R.DriverCore|Warning|Send list: 2 packets of the transport that goes "
                                        "were never written, dropped unanswered"),
                            std::size_t{1}, "the held packets it took along");
        });
    }
}
