// What becomes of the packets the driver took when their channel or their
// client goes, against the fake host, one process per scenario: a write the
// host is making when the channel drops, or has just answered, is answered
// from the host's own answer and never made again on a later channel;
// nothing of a sender is written behind a write refused for good, or on a
// channel it has not heard of; AbandonWrites answers every packet not
// answered yet inside the call; and a client that settles on its way out (at
// a disconnection, at process exit, or when the driver goes with the object
// still kept) does so on the real send list.

#include "DriverScenario.h"

#include "Support/DeathTestFolder.h"
#include "Support/OwnProcess.h"
#include "Utils/TempFolder.h"
#include "VMware/Client/DriverCore.h"
#include "iCore/MsgObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

namespace
{
    using DriverTest::Accepted;
    using DriverTest::Flush;
    using DriverTest::Packets;
    using DriverTest::Scenario;
    using DriverTest::SendAll;
    using DriverTest::SendHere;
    using DriverTest::SendPastTheHostsQueue;
    using DriverTest::Texts;
    using TestSupport::ChildChecks;
    using TestSupport::RunInOwnProcess;
    namespace Api = libVMware;

    // The host's write call itself sees the channel drop: the disconnection
    // runs on another thread and ends before the write returns its code.
    // The packet's sender hears one result, from the host's answer: "Ok"
    // when the host took the packet, "Failed" when it refused it, for now
    // or for good. A packet refused for now is not made again: nothing of
    // the lost channel is written on the next one.
    TEST(DriverSettlement, WriteInProgressAtTheDropIsAnsweredFromTheHostsAnswer)
    {
        struct Case
        {
            const char* name;
            Api::UINT code;
            std::string result;
        };
        const Case cases[] = {
            {"taken", Api::CHANNEL_RC_OK, "Ok"},
            {"refused for now, no buffer", Api::CHANNEL_RC_NO_BUFFER, "Failed"},
            {"refused for now, no memory", Api::CHANNEL_RC_NO_MEMORY, "Failed"},
            {"failed, not open", 10, "Failed"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            RunInOwnProcess([&](ChildChecks& checks) {
                Scenario s;
                checks.Expect(s.StartConnected(), "started and connected");
                SendAll(s, Packets("before", 1));

                std::atomic<bool> dropped{false};
                s.host.SetDuringWrite([&](const FakeChannelHost::Write&) {
                    if (!dropped.exchange(true)) std::thread([&] { s.host.Disconnect(); }).join();
                });
                s.host.ScriptWriteResults({c.code});
                SendAll(s, Packets("drop", 1));
                checks.Expect(dropped.load(), "dropped inside the write");
                checks.Expect(s.results.WaitForSize(2), "answered");

                s.host.Connect();
                SendAll(s, Packets("fresh", 1));
                checks.Expect(TestSupport::WaitUntil([&] { return Texts(Accepted(s)).back() == "fresh0"; }),
                              "written on the new channel");
                s.host.CompleteWrite(Accepted(s).back().userData);
                checks.Expect(s.results.WaitForSize(3), "fresh result");
                Flush(s);
                // The loss answers before0 on the host's thread, the writer
                // drop0 on the client's: their messages may run either way round.
                std::vector<std::string> results = s.results.Entries();
                std::sort(results.begin(), results.end());
                checks.ExpectEq(results, std::vector<std::string>{"before0 Ok", "drop0 " + c.result, "fresh0 Ok"},
                                "one result each");
                std::vector<std::string> onNewChannel;
                for (const FakeChannelHost::Write& w : s.host.Writes())
                {
                    if (w.openHandle == 8) onNewChannel.emplace_back(w.bytes.begin(), w.bytes.end());
                }
                checks.ExpectEq(onNewChannel, std::vector<std::string>{"fresh0"}, "the new channel's writes");
            });
        }
    }

    // The host answers a write (complete or cancelled) and drops the
    // channel at once, on its own thread, while the client's thread is busy:
    // what the answer posted to the client's thread runs after the drop. The
    // sender hears once, from the host's answer: "Ok" for a completed write,
    // "Failed" for a cancelled one (it never reached the desktop, and nothing
    // writes it again once its channel is gone). The same when the host does
    // both inside the write call, before the call returns.
    TEST(DriverSettlement, WriteTheHostAnsweredJustBeforeTheDropIsAnsweredFromThatAnswer)
    {
        struct Case
        {
            const char* name;
            Api::UINT event;
            bool insideTheWrite;
            std::string result;
        };
        const Case cases[] = {
            {"completed", Api::CHANNEL_EVENT_WRITE_COMPLETE, false, "Ok"},
            {"cancelled", Api::CHANNEL_EVENT_WRITE_CANCELLED, false, "Failed"},
            {"cancelled inside the write call", Api::CHANNEL_EVENT_WRITE_CANCELLED, true, "Failed"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            RunInOwnProcess([&](ChildChecks& checks) {
                Scenario s;
                checks.Expect(s.StartConnected(), "started and connected");
                const auto answerThenDrop = [&](void* userData) {
                    std::thread([&] {
                        s.host.CompleteWrite(userData, c.event);
                        s.host.Disconnect();
                    }).join();
                };
                if (c.insideTheWrite)
                {
                    s.host.SetDuringWrite([&](const FakeChannelHost::Write& w) { answerThenDrop(w.userData); });
                    SendAll(s, Packets("p", 1));
                }
                else
                {
                    SendAll(s, Packets("p", 1));
                    checks.Expect(s.host.WaitForWrites(1, TestSupport::kWaitLimit), "written");
                    s.Run([&] { answerThenDrop(s.UserData(0)); });
                }
                checks.Expect(s.results.WaitForSize(1), "answered");
                Flush(s);
                checks.ExpectEq(s.results.Entries(), std::vector<std::string>{"p0 " + c.result}, "one answer");
            });
        }
    }

    // A write the host refuses for good while the channel stays open leaves
    // a gap in what its sender wrote, at which the peer's session drops
    // whatever follows. So the same sender's packets behind it are answered
    // "Failed" and never written: those queued behind it (held by a refusal
    // for now), and those it sends before it has heard of the failure. Once
    // it has heard, its packets are written again.
    TEST(DriverSettlement, NothingOfTheSenderIsWrittenBehindAWriteRefusedForGood)
    {
        constexpr Api::UINT c_refusedForGood = 3;
        RunInOwnProcess([&](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.StartConnected(), "started and connected");
            // A host queue of one: p0 is taken; p1, refused for now, holds p2 and p3.
            checks.Expect(SendPastTheHostsQueue(s, 1, Packets("p", 4)), "held");
            // The host refuses p1 for good at its next try (the script comes
            // before the queue's limit), and makes room.
            s.host.ScriptWriteResults({c_refusedForGood});
            s.host.SetQueueLimit(0);
            s.host.CompleteWrite(Accepted(s).at(0).userData);
            checks.Expect(s.results.WaitForSize(4), "p answered");
            // q0 is refused for good inside SendPacket; q1 follows in the
            // same message, before its sender has heard.
            s.host.ScriptWriteResults({c_refusedForGood});
            SendAll(s, Packets("q", 2));
            checks.Expect(s.results.WaitForSize(6), "q answered");
            SendAll(s, Packets("r", 1));
            checks.Expect(TestSupport::WaitUntil([&] { return Texts(Accepted(s)).back() == "r0"; }),
                          "written once its sender heard");
            s.host.CompleteWrite(Accepted(s).back().userData);
            checks.Expect(s.results.WaitForSize(7), "r answered");
            Flush(s);

            checks.ExpectEq(s.results.Entries(),
                            std::vector<std::string>{"p0 Ok", "p1 Failed", "p2 Failed", "p3 Failed", "q0 Failed",
                                                     "q1 Failed", "r0 Ok"},
                            "results");
            // p1 is tried again while the host refuses it for now.
            std::vector<std::string> written;
            for (const std::string& name : Texts(s.host.Writes()))
            {
                if (std::find(written.begin(), written.end(), name) == written.end()) written.push_back(name);
            }
            checks.ExpectEq(written, std::vector<std::string>{"p0", "p1", "q0", "r0"}, "packets written");
        });
    }

    // The channel drops and opens again while its sender is busy: both
    // reports wait on its thread. What it sends meanwhile belongs to the
    // channel it knows, which is gone; on the new channel its session is
    // over (it resets it once it hears of the drop), and the peer drops a
    // packet of that session as soon as one before it went missing at the
    // drop, while the host would answer it "Ok". So it is answered "Failed"
    // and not written. Once the sender has heard of the new channel, its
    // packets go there.
    TEST(DriverSettlement, SenderThatHasNotHeardOfTheNewChannelWritesNothingOnIt)
    {
        RunInOwnProcess([](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.StartConnected(), "started and connected");
            const Api::UINT oldChannel = s.host.OpenHandle();
            s.Run([&] {
                std::thread([&] {
                    s.host.Disconnect();
                    s.host.Connect();
                }).join();
                SendHere(s, Packets("old", 1));
            });
            checks.Expect(s.events.journal.WaitForSize(3), "both reports");
            SendAll(s, Packets("new", 1));
            checks.Expect(TestSupport::WaitUntil([&] { return Texts(Accepted(s)).back() == "new0"; }),
                          "written once its sender heard");
            s.host.CompleteWrite(Accepted(s).back().userData);
            checks.Expect(s.results.WaitForSize(2), "answered");
            Flush(s);

            checks.ExpectEq(s.results.Entries(), std::vector<std::string>{"old0 Failed", "new0 Ok"}, "results");
            DriverTest::Writes onNewChannel;
            for (const FakeChannelHost::Write& w : s.host.Writes())
            {
                if (w.openHandle != oldChannel) onNewChannel.push_back(w);
            }
            checks.ExpectEq(Texts(onNewChannel), std::vector<std::string>{"new0"}, "the new channel's writes");
        });
    }

    // AbandonWrites, as the client's settlement calls it before the
    // transport goes: inside the call every packet not answered yet is
    // answered once, a result decided and not yet delivered first, then in
    // send order "Ok" for each the host took and "Failed" for each still
    // queued. Afterwards nothing of them is delivered or written (neither
    // the deliveries posted before the call, nor the host's late answers,
    // nor the retry of the held write), and a new packet goes as usual.
    TEST(DriverSettlement, AbandonWritesAnswersEveryPacketInsideTheCall)
    {
        RunInOwnProcess([](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.StartConnected(), "started and connected");
            // A host queue of two: p0 and p1 are written and wait for their
            // results, p2 is refused for now and holds p3 and p4 behind it.
            checks.Expect(SendPastTheHostsQueue(s, 2, Packets("p", 5)), "held");
            // The host answers p0 and makes room for p2: the transport's
            // thread decides p0's result before the settlement, and its
            // delivery comes after it.
            s.host.CompleteWrite(Accepted(s).at(0).userData);
            std::vector<std::string> inside;
            std::size_t writesBefore = 0;
            s.Run([&] {
                s.transport->AbandonWrites();
                inside = s.results.Entries();
                writesBefore = s.host.WriteCount();
            });
            const std::vector<std::string> answers = {"p0 Ok", "p1 Ok", "p2 Ok", "p3 Failed", "p4 Failed"};
            checks.ExpectEq(inside, answers, "answered inside the call, in order");
            checks.ExpectEq(Texts(Accepted(s)), std::vector<std::string>{"p0", "p1", "p2"}, "p2 had room");

            for (const FakeChannelHost::Write& w : Accepted(s)) s.host.CompleteWrite(w.userData);
            SendAll(s, Packets("fresh", 1));
            checks.Expect(s.host.WaitForWrites(writesBefore + 1, TestSupport::kWaitLimit), "fresh written");
            s.host.CompleteWrite(Accepted(s).back().userData);
            checks.Expect(s.results.WaitForSize(answers.size() + 1), "fresh result");
            Flush(s);
            std::vector<std::string> all = answers;
            all.push_back("fresh0 Ok");
            checks.ExpectEq(s.results.Entries(), all, "nothing more of the abandoned packets");
            const auto writes = s.host.Writes();
            checks.ExpectEq(Texts({writes.begin() + static_cast<std::ptrdiff_t>(writesBefore), writes.end()}),
                            std::vector<std::string>{"fresh0"}, "only the new packet written since");
        });
    }

    // A client as the plug-in's is: a message thread of its own, on which an
    // object that the thread owns sends through its transport. The client
    // goes by breaking its thread, which leaves what was posted there unrun
    // and destroys the object at its end; the object settles its sends then
    // (AbandonWrites), notes "settled", writes what its sender heard to a
    // file, and lets its transport go.
    class SettlingClient : public Utils::IVirtualDestroy
    {
    public:
        // What makes the transport: the process's driver, or another.
        using MakeTransport = std::function<std::unique_ptr<VdiCommon::ILowLevelTransport>(
            iCore::MsgThread&, ZevLogV2::Log&, VdiCommon::ILowLevelTransportEvents&)>;

        SettlingClient(ZevLogV2::Log& log, const std::vector<Utils::ByteArray>& packets, const std::string& file,
                       const MakeTransport& make = VMware::Client::CreateLowLevelTransport)
        {
            iCore::MsgThreadFnBlocked(*m_thread, [&] { new Sender(*m_thread, log, packets, file, make); });
        }
        ~SettlingClient() override { m_thread->BreakAndWait(); }

    private:
        class Sender : public iCore::MsgObject
        {
        public:
            Sender(iCore::MsgThread& thread, ZevLogV2::Log& log, const std::vector<Utils::ByteArray>& packets,
                   std::string file, const MakeTransport& make)
                : iCore::MsgObject(iCore::MsgObject::OwnedByThread), m_events(thread), m_file(std::move(file))
            {
                m_transport = make(thread, log, m_events);
                for (const Utils::ByteArray& packet : packets)
                {
                    m_transport->SendPacket(packet, [this, name = DriverTest::Text(packet)](
                                                        const VdiCommon::SendDataRes& res) {
                        m_results.push_back(name + " " + res.ToString());
                    });
                }
            }
            ~Sender() override
            {
                m_transport->AbandonWrites();
                m_results.push_back("settled");
                std::ofstream out(m_file);
                for (const std::string& result : m_results) out << result << "\n";
                m_transport.reset();
            }

        private:
            DriverTest::EventsRecorder m_events;
            std::string m_file;
            std::vector<std::string> m_results;
            std::unique_ptr<VdiCommon::ILowLevelTransport> m_transport;
        };

        std::unique_ptr<iCore::MsgThread> m_thread = std::make_unique<iCore::MsgThread>(
            "Settling", Platform::Thread::NormalPriority, true, iCore::MsgThreadStrict);
    };

    // The client's objects go while packets wait for the host: because the
    // channel dropped, or because the process exits with the channel up.
    // The client's settlement hears, inside it, one answer for each packet
    // from the real send list: "Ok" for those the host took, "Failed" for
    // those queued behind its refusal.
    TEST(DriverSettlement, ClientThatSettlesOnItsWayOutHearsEveryAnswer)
    {
        struct Case
        {
            const char* name;
            std::function<void(Scenario&)> end;
        };
        const Case cases[] = {
            {"the channel drops", [](Scenario& s) { s.host.Disconnect(); }},
            {"the process exits", [](Scenario&) { std::exit(0); }},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            TestSupport::DeathTestFolder folder;
            const std::string resultsFile = folder.File("results.txt");
            RunInOwnProcess([&](ChildChecks& checks) {
                // What the client uses is made before it, so it outlives the
                // exit handler that the first AddClientObject registers.
                static Scenario s;
                checks.Expect(s.Init(), "init");
                s.host.Connect();
                s.host.SetQueueLimit(2);
                VMware::Client::AddClientObject(
                    std::make_unique<SettlingClient>(s.clientLog, Packets("p", 5), resultsFile));
                checks.Expect(TestSupport::WaitUntil([&] { return s.host.RefusedCount() > 0; }), "held");
                checks.ExpectEq(Texts(Accepted(s)), std::vector<std::string>{"p0", "p1"}, "two written");
                c.end(s);
            });
            EXPECT_EQ(TestUtils::TempFolder::Read(resultsFile),
                      "p0 Ok\np1 Ok\np2 Failed\np3 Failed\np4 Failed\nsettled\n");
        }
    }

    // The driver's own destruction (at process exit after the exit handler,
    // or when the library is unloaded) with a client object still kept,
    // whose packets wait for the host: the object goes first and settles on
    // the whole send list, hearing "Ok" for each packet the host took and
    // "Failed" for each queued behind its refusal; only then is the list
    // emptied. (Emptied first, the object would hear nothing.)
    TEST(DriverSettlement, ObjectKeptUntilTheDriverGoesSettlesBeforeTheSendListIsEmptied)
    {
        TestSupport::DeathTestFolder folder;
        const std::string resultsFile = folder.File("results.txt");
        RunInOwnProcess([&](ChildChecks& checks) {
            Scenario s;
            auto core = std::make_unique<VMware::Client::DriverCore>(VdiCommon::WtsChannelEntry{*s.table.Plain()});
            core->Register();
            s.host.Connect();
            s.host.SetQueueLimit(2);
            core->AddClientObject(std::make_unique<SettlingClient>(
                s.clientLog, Packets("p", 5), resultsFile,
                [&core](iCore::MsgThread&, ZevLogV2::Log& log, VdiCommon::ILowLevelTransportEvents& events) {
                    return core->CreateLowLevelTransport(log, events);
                }));
            checks.Expect(TestSupport::WaitUntil([&] { return s.host.RefusedCount() > 0; }), "held");
            checks.ExpectEq(Texts(Accepted(s)), std::vector<std::string>{"p0", "p1"}, "two written");
            core.reset();
        });
        EXPECT_EQ(TestUtils::TempFolder::Read(resultsFile),
                  "p0 Ok\np1 Ok\np2 Failed\np3 Failed\np4 Failed\nsettled\n");
    }
}
