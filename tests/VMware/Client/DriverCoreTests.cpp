// The virtual-channel driver against the fake host, one process per
// scenario (the driver exists once per process): registration in both table
// forms, connection events, packets in and out with their results, the send
// list's bounds, the client objects' end, and the host breaking the rules.

#include "DriverScenario.h"

#include "Support/DeathTest.h"
#include "Support/OwnProcess.h"
#include "Support/ProcessStartup.h"
#include "Support/DeathTestFolder.h"
#include "Utils/TempFolder.h"
#include "VMware/Shared/Constants.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

namespace
{
    // The initialiser runs Register() while the program's static objects are being set up, before
    // any test body starts. The variable exists for the sake of that call, so don't remove it
    // because nothing here reads its value.
    const bool g_startup = TestSupport::ProcessStartup::Register();

    using DriverTest::Scenario;
    using FakeChannelHost::Form;
    using FakeChannelHost::TableSpec;
    using TestSupport::ChildChecks;
    using TestSupport::RunInOwnProcess;
    namespace Api = libVMware;

    Utils::ByteArray Packet(const std::string& text) { return Utils::ByteArray(text); }

    // Formats an address as fmt prints a pointer, so that it can be compared with the user data
    // text in the host's call list. The parameter is a void pointer because fmt prints a char
    // pointer as a string.
    std::string Hex(const void* p) { return fmt::format("{}", p); }

    // The driver's log lines written since `from` lines.
    std::vector<std::string> NewLines(const Scenario& s, std::size_t& from)
    {
        const auto lines = s.log.DriverLines();
        // The min keeps the start inside the vector if `from` is larger than the line count, in
        // which case the result is empty. With `from` at 3 and five lines logged, the last two
        // come back and `from` becomes 5, so the next call starts after them.
        std::vector<std::string> res(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end());
        from = lines.size();
        return res;
    }

    // The number is a running total for the scenario, not the number of results still to come. A
    // test that has already waited for 1 and expects four more therefore waits for 5.
    bool WaitResults(Scenario& s, std::size_t n) { return s.results.WaitForSize(n); }

    TEST(DriverCore, RegistersOpensWritesAndReportsInBothTableForms)
    {
        struct Case
        {
            TableSpec spec;
            std::vector<std::string> initCalls;
            std::string adapterLine;
            std::string openCall;
            std::string writeCallPrefix;
            // The plain write function takes no init handle, so null is expected there. The Ex
            // form passes the handle along with each write, and it must be the one that
            // registration gave out, 0x2002.
            void* writeInitHandle;
        };
        // The adapter line shows that a larger table is accepted: the first number is 40 in both
        // forms, while the second follows the size in the spec, 40 or 48. In the Ex form the
        // registration also takes two host calls instead of one.
        const Case cases[] = {
            {{Form::Plain, 40},
             {"Init TxKoVCh options 0 count 1 version 1"},
             "R.WtsAdapter|Info|PCHANNEL_ENTRY_POINTS sz '40' vs '40' passed",
             "Open TxKoVCh init 0x1001 -> 0 handle 7",
             "Write 5 handle 7 user ",
             nullptr},
            {{Form::Ex, 48},
             {"InitEx user 0x0 context 0x0", "InitEx TxKoVCh options 0 count 1 version 1"},
             "R.WtsAdapter|Info|PCHANNEL_ENTRY_POINTS_EX sz '40' vs '48' passed",
             "OpenEx TxKoVCh init 0x2002 -> 0 handle 7",
             "WriteEx 5 handle 7 user ",
             reinterpret_cast<void*>(0x2002)},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.initCalls.back());
            // Each form needs a process of its own, because a second registration in the same
            // process would be refused. The case is captured by reference, which is fine as the
            // array outlives the call.
            RunInOwnProcess([&](ChildChecks& checks) {
                Scenario s(c.spec);
                checks.Expect(s.Init(), "InitDriverInstance");
                // The whole call list is compared, not just its end, so this also proves that
                // registration alone opens nothing.
                checks.ExpectEq(s.host.Calls(), c.initCalls, "registration");
                checks.ExpectEq(s.log.DriverLines(),
                                std::vector<std::string>{c.adapterLine, "R.DriverCore|Info|DriverCore",
                                                         "R.DriverCore|Info|CreateDriver VirtualChannelInit 'TxKoVCh' OK"},
                                "start-up lines");

                // The transport is made before the connection so that there is a listener when the
                // channel opens. Without it the driver would log that the connection came before
                // the listener, and no report would reach the journal.
                s.MakeTransport();
                s.host.Connect("desk-01");
                // The open is checked without waiting because the driver makes it inside the
                // connection event. The report to the client is handed to the client's thread, so
                // the next check has to wait for it.
                checks.ExpectEq(s.host.Calls().back(), c.openCall, "open");
                checks.Expect(s.events.journal.WaitForSize(1), "connection report");
                checks.ExpectEq(s.events.journal.Entries(), std::vector<std::string>{"connected 1 1600"}, "report");

                // The packet is kept in a named variable because its address is compared below.
                // Those checks pass only if the driver hands the host this very buffer and not a
                // copy of its bytes.
                const Utils::ByteArray packet = Packet("hello");
                checks.Expect(s.Send(packet, "p"), "no result inside SendPacket");
                const FakeChannelHost::Write w = s.host.Writes().at(0);
                checks.ExpectEq(s.host.Calls().back(), c.writeCallPrefix + Hex(packet.Data()) + " -> 0", "write");
                checks.Expect(w.userData == packet.Data(), "user data is the packet's first byte");
                checks.Expect(w.initHandle == c.writeInitHandle, "write's init handle");
                checks.ExpectEq(std::string(w.bytes.begin(), w.bytes.end()), std::string("hello"), "bytes");

                // The host finishes a write by giving back its user data, and that pointer is all
                // the driver has to find the sender. Until this call the packet has no result.
                s.host.CompleteWrite(w.userData);
                checks.Expect(WaitResults(s, 1), "result");
                checks.ExpectEq(s.results.Entries(), std::vector<std::string>{"p Ok"}, "results");
                checks.ExpectEq(s.events.offThread.load(), 0, "reports off the client thread");
                for (const std::string& call : s.host.Calls())
                {
                    // With a start position of 0, rfind can match only at the beginning of the
                    // string, so this is a prefix test. It catches the call names of both table
                    // forms if they start with Close.
                    checks.Expect(call.rfind("Close", 0) != 0, "the driver never closes the channel");
                }
            });
        }
    }

    TEST(DriverCore, RefusedRegistrationLeavesNoDriverAndNoListener)
    {
        RunInOwnProcess([](ChildChecks& checks) {
            Scenario s;
            s.host.SetInitResult(5);
            checks.Expect(!s.Init(), "refused");
            checks.ExpectEq(s.log.DriverLines().back(),
                            std::string("R|Error|InitDriverInstance cannot create Core: "
                                        "CreateDriver VirtualChannelInit 'TxKoVCh' failed: 5"),
                            "error line");
            // The refused registration is itself in the call list, so the count is taken after it.
            // The connection event must then add nothing; a callback that was still registered
            // would add an open call.
            const std::size_t calls = s.host.Calls().size();
            s.host.Connect();
            checks.ExpectEq(s.host.Calls().size(), calls, "a half-built driver hears nothing");

            // Nothing of the refused driver stays: the next registration works.
            s.host.SetInitResult(0);
            checks.Expect(s.Init(), "registration after a refusal");
            s.host.Connect();
            checks.ExpectEq(s.host.Calls().back(), std::string("Open TxKoVCh init 0x1001 -> 0 handle 7"), "open");
        });
    }

    TEST(DriverCore, SecondDriverIsRefusedAndTheFirstKeepsWorking)
    {
        RunInOwnProcess([](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.Init(), "first");
            checks.Expect(!s.Init(), "second refused");
            checks.ExpectEq(s.log.DriverLines().back(),
                            std::string("R|Error|InitDriverInstance refused: the driver exists already"), "line");
            // The refused attempt must not disturb the first driver's state. The open still uses
            // init handle 0x1001, which it got from the first registration.
            s.host.Connect();
            checks.ExpectEq(s.host.Calls().back(), std::string("Open TxKoVCh init 0x1001 -> 0 handle 7"), "open");
        });
    }

    // One process walks through the connection events; each step lists the
    // driver lines it must add, nothing more.
    TEST(DriverCore, ConnectionEventsInOrder)
    {
        RunInOwnProcess([](ChildChecks& checks) {
            Scenario s;
            // Events while the registration runs are ignored: the init handle
            // is not known yet.
            s.host.SetDuringInit([&] { s.host.Connect(); });
            checks.Expect(s.Init(), "init");
            // The position is taken after registration, so the start-up lines are not counted as
            // lines of the first step.
            std::size_t seen = s.log.DriverLines().size();
            checks.ExpectEq(s.host.Calls().size(), std::size_t{1}, "no open during init");

            const std::string d = "R.DriverCore|";
            struct Step
            {
                const char* name;
                std::function<void()> act;
                std::vector<std::string> lines;
            };
            // The steps share one driver, so their order matters. The second connected event is
            // ignored because the one before it opened the channel, and the refused open needs the
            // disconnection before it. A refusal leaves the channel closed, which is why the next
            // connected event may open it. No transport is ever made here, hence the lines about
            // the missing listener.
            const Step steps[] = {
                {"initialized", [&] { s.host.FireConnection(Api::CHANNEL_EVENT_INITIALIZED); },
                 {d + "Info|ConnectionEventProc Remote side initialized"}},
                {"v1 connected", [&] { s.host.FireConnection(Api::CHANNEL_EVENT_V1_CONNECTED); },
                 {d + "Info|ConnectionEventProc eventType: 2"}},
                {"terminated", [&] { s.host.FireConnection(Api::CHANNEL_EVENT_TERMINATED); },
                 {d + "Info|ConnectionEventProc The client has been terminated"}},
                {"unknown", [&] { s.host.FireConnection(77); }, {d + "Info|ConnectionEventProc eventType: 77"}},
                {"foreign init handle", [&] { s.host.FireConnectionWithHandle(reinterpret_cast<void*>(0x99), 1); },
                 {}},
                {"connected without a name, no client yet", [&] { s.host.Connect(nullptr); },
                 {d + "Info|ConnectionEventProc VirtualChannelOpen 'TxKoVCh' OK, server: ",
                  d + "Info|Connection happened before listener connected"}},
                {"connected while open", [&] { s.host.Connect("again"); },
                 {d + "Warning|ConnectionEventProc connected while 'TxKoVCh' is open, ignored"}},
                {"disconnected", [&] { s.host.Disconnect(); },
                 {d + "Info|ConnectionEventProc Disconnected", d + "Info|Connection happened before listener connected"}},
                {"open refused", [&] { s.host.FailOpens(9, 1); s.host.Connect("srv"); },
                 {d + "Error|ConnectionEventProc VirtualChannelOpen 'TxKoVCh' failed: 9"}},
                {"the next connected tries again", [&] { s.host.Connect("srv"); },
                 {d + "Info|ConnectionEventProc VirtualChannelOpen 'TxKoVCh' OK, server: srv",
                  d + "Info|Connection happened before listener connected"}},
            };
            for (const Step& step : steps)
            {
                step.act();
                // The lines are compared straight after the event with no wait, which works
                // because the driver logs these on the calling thread. An extra line fails the
                // step just as a missing one does.
                checks.ExpectEq(NewLines(s, seen), step.lines, step.name);
            }
            // One open per accepted connected event (the refused one too).
            int opens = 0;
            // The space in the prefix keeps other call names that begin with Open out of the
            // count. The three opens are the nameless connection, the refused one and the retry;
            // the connected event while open and the foreign handle add none.
            for (const std::string& call : s.host.Calls()) opens += call.rfind("Open ", 0) == 0 ? 1 : 0;
            checks.ExpectEq(opens, 3, "opens");
        });
    }

    TEST(DriverCore, TransportLearnsOfTheChannelWhenItStarts)
    {
        RunInOwnProcess([](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.Init(), "init");
            s.MakeTransport();
            s.Run([&] { s.transport->Start(); });  // closed: nothing to report
            s.host.Connect();
            checks.Expect(s.events.journal.WaitForSize(1), "connected");
            // The transport goes before the disconnection below, so that event has no listener and
            // leaves no entry in the journal. That is why the expected list has two open reports
            // in a row.
            s.DropTransport();

            // A channel opened before the transport exists is reported by Start.
            s.host.Disconnect();
            s.host.Connect();
            s.MakeTransport();
            // Start has to run on the client thread, like the other calls of the transport. Here
            // the channel is already open, so Start must make the report that the connection event
            // could not deliver.
            s.Run([&] { s.transport->Start(); });
            checks.Expect(s.events.journal.WaitForSize(2), "report on start");
            s.host.Disconnect();
            checks.Expect(s.events.journal.WaitForSize(3), "disconnected");
            // The full list also proves that the first Start, made while the channel was closed,
            // reported nothing. An open channel is reported as 1 with 1600, a closed one as 0 with
            // 0.
            checks.ExpectEq(s.events.journal.Entries(),
                            std::vector<std::string>{"connected 1 1600", "connected 1 1600", "connected 0 0"},
                            "reports");
            checks.ExpectEq(s.events.offThread.load(), 0, "off-thread reports");
        });
    }

    TEST(DriverCore, ChunksBecomePacketsAndMalformedOnesAreRefused)
    {
        RunInOwnProcess([](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.StartConnected(), "started and connected");

            const std::string big(1600, 'z');
            // Several packets that a byte-stream server joined into one
            // message, in five 1600-byte chunks.
            std::string joined(8000, ' ');
            // The pattern repeats every 26 letters, and 1600 is not a multiple of 26, so the five
            // chunks begin with different letters: a, o, c, q and e. Swapped, lost or repeated
            // chunks would therefore change the joined text.
            for (std::size_t i = 0; i < joined.size(); ++i) joined[i] = char('a' + i % 26);
            s.host.DeliverMessage({'o', 'n', 'e'}, {});
            s.host.DeliverMessage(FakeChannelHost::Bytes(big.begin(), big.end()), {1});
            s.host.DeliverMessage({'t', 'h', 'r', 'e', 'e'}, {2, 2, 1});
            s.host.DeliverMessage(FakeChannelHost::Bytes(joined.begin(), joined.end()), {1600});

            // Malformed: a total above the limit, then a continuation past the
            // announced total; neither ends the host nor reaches the client.
            const char junk[] = "0123456789";
            // The announced total is one more than the 17825792 that the driver accepts. It is
            // refused by the announced number alone; the chunk itself carries just four bytes.
            s.host.FireChannel(Api::CHANNEL_EVENT_DATA_RECEIVED, junk, 4, 17825793, Api::CHANNEL_FLAG_FIRST);
            s.host.FireChannel(Api::CHANNEL_EVENT_DATA_RECEIVED, junk, 4, 6, Api::CHANNEL_FLAG_FIRST);
            // Four of the six announced bytes have arrived, so four more would make eight. The
            // driver drops this chunk, and the half-filled message must not leak into the next
            // packet, which the delivery of "last" below proves.
            s.host.FireChannel(Api::CHANNEL_EVENT_DATA_RECEIVED, junk, 4, 6, Api::CHANNEL_FLAG_LAST);
            // A foreign open handle is ignored without a word.
            s.host.FireChannelWithHandle(99, Api::CHANNEL_EVENT_DATA_RECEIVED, junk, 3, 3, 3);
            s.host.DeliverMessage({'l', 'a', 's', 't'}, {3});

            // Six entries are one connection report and five packets. The refused chunks and the
            // one with the foreign handle must add nothing, and any trace of them would break the
            // exact list below.
            checks.Expect(s.events.journal.WaitForSize(6), "packets");
            checks.ExpectEq(s.events.journal.Entries(),
                            std::vector<std::string>{"connected 1 1600", "data one", "data " + big, "data three",
                                                     "data " + joined, "data last"},
                            "packets in order");
            const std::string w = "R.DriverCore|Warning|";
            checks.ExpectEq(s.log.Count(w + "OnDataReceived total length 17825793 out of 1..17825792, chunk ignored"),
                            std::size_t{1}, "total above the limit");
            checks.ExpectEq(s.log.Count(w + "OnDataReceived chunk length 4 overflows the message, chunk ignored"),
                            std::size_t{1}, "overflow");
            checks.ExpectEq(s.events.offThread.load(), 0, "off-thread reports");
        });
    }

    TEST(DriverCore, WriteResultsReachTheirSendersByUserData)
    {
        RunInOwnProcess([](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.StartConnected(), "started and connected");

            // The packets are held here until the end of the test, so their buffers stay alive and
            // keep different addresses. The driver tells unfinished writes apart by those
            // addresses.
            const Utils::ByteArray a = Packet("a"), b = Packet("bb"), shared = Packet("same");
            checks.Expect(s.Send(a, "a") && s.Send(b, "b"), "quiet sends");
            // Two queued packets with the same bytes share one user data.
            checks.Expect(s.Send(shared, "first") && s.Send(shared, "second"), "quiet sends");
            // The host refuses the next write with code 3. The sender still must not be called
            // back from inside SendPacket, so the failure arrives later, like any other result.
            s.host.ScriptWriteResults({3});
            checks.Expect(s.Send(Packet("d"), "d"), "a failed write reports later too");
            checks.Expect(WaitResults(s, 1), "failed write");

            // The completions come in a different order from the writes: b is answered before a.
            // Each result must follow its user data and not the position in the list.
            s.host.CompleteWrite(s.UserData(1));
            s.host.CompleteWrite(s.UserData(0), Api::CHANNEL_EVENT_WRITE_CANCELLED);
            s.host.CompleteWrite(s.UserData(2));
            // Writes 2 and 3 have the same user data, so the pointer cannot tell them apart. The
            // first completion goes to the packet sent first and the second to the other, giving
            // "first Ok" and then "second RemoteNotReady".
            s.host.CompleteWrite(s.UserData(2), Api::CHANNEL_EVENT_WRITE_CANCELLED);
            checks.Expect(WaitResults(s, 5), "results");
            checks.ExpectEq(s.results.Entries(),
                            std::vector<std::string>{"d Failed", "b Ok", "a RemoteNotReady", "first Ok",
                                                     "second RemoteNotReady"},
                            "results in order");
            checks.ExpectEq(s.log.Count("R.DriverCore|Error|VirtualChannelWrite to channel 'TxKoVCh' handle '7' "
                                        "failed '3'"),
                            std::size_t{1}, "failed write line");

            // Results that match nothing are logged and dropped.
            const char stray = 0;
            // The address of a local variable cannot be that of a live packet, so the pointer is
            // not null and yet matches no sender.
            s.host.CompleteWrite(const_cast<char*>(&stray));
            s.host.CompleteWrite(nullptr);
            s.Run([] {});
            // This line is written by the transport, after the result has been passed on to it, so
            // the test waits for it. The count stays at 1 with two stray completions because the
            // driver drops the null one itself.
            checks.Expect(TestSupport::WaitUntil([&] {
                              return s.log.Count("R.Client.LowLevelTransport|Warning|OnPacketWriteResult cannot "
                                                 "find SendData") == 1;
                          }),
                          "unknown user data");
            checks.ExpectEq(s.log.Count("R.DriverCore|Warning|OnWriteCompleted pUserData is empty"), std::size_t{1},
                            "null user data");

            // A write is made even while the channel is closed: the host
            // refuses it ("not open") and its sender hears Failed.
            s.host.Disconnect();
            checks.Expect(s.Send(Packet("late"), "late"), "quiet send");
            checks.ExpectEq(s.host.Writes().back().openHandle, Api::UINT{0}, "written with handle 0");
            checks.Expect(WaitResults(s, 6), "late result");
            checks.ExpectEq(s.results.Entries().back(), std::string("late Failed"), "refused");
            checks.ExpectEq(s.log.Count("R.DriverCore|Error|VirtualChannelWrite to channel 'TxKoVCh' handle '0' "
                                        "failed '10'"),
                            std::size_t{1}, "refused write line");
        });
    }

    // The list holds c_llLimitSimultaneousSendItems packets (1000); above
    // c_llThresholdSimultaneousSendItems (32) the driver warns once per process.
    TEST(DriverCore, SendListIsBoundedAndWarnsOncePerProcess)
    {
        namespace Constants = VMware::Shared::Constants;
        // The loops and log texts below use 1001, 1000, 40 and 32 as plain numbers. If a constant
        // changes, the build stops here, and those numbers have to be changed with it.
        static_assert(Constants::c_llLimitSimultaneousSendItems == 1000);
        static_assert(Constants::c_llThresholdSimultaneousSendItems == 32);
        RunInOwnProcess([](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.StartConnected(), "started and connected");

            std::vector<Utils::ByteArray> packets;
            for (int i = 0; i < 1001; ++i) packets.push_back(Packet(std::to_string(i)));
            // All the sends run in one go on the client thread, where SendPacket must be called.
            // The host completes nothing by itself, so the list only grows during the loop.
            s.Run([&] {
                for (int i = 0; i < 1001; ++i)
                {
                    // The index is captured by value, since the callback runs after the loop has
                    // moved on. The packets stay in the vector, so the captured state does not
                    // have to keep them alive.
                    s.transport->SendPacket(packets[i], [&s, i](const VdiCommon::SendDataRes& res) {
                        s.results.Add(std::to_string(i) + " " + res.ToString());
                    });
                }
            });
            checks.Expect(WaitResults(s, 1), "the 1001st is refused");
            checks.ExpectEq(s.results.Entries(), std::vector<std::string>{"1000 TryLater"}, "refusal");
            // Packets 0 to 999 fill the list, and number 1000 is answered TryLater. The write
            // count shows that the limit is checked before the host is called, so a refused packet
            // costs no write.
            checks.ExpectEq(s.host.WriteCount(), std::size_t{1000}, "nothing written for it");
            checks.ExpectEq(s.log.Count("R.DriverCore|Error|SendPacket cannot send packet, ll queue is full"),
                            std::size_t{1}, "full line");

            for (std::size_t i = 0; i < 1000; ++i) s.host.CompleteWrite(s.UserData(i));
            // The total is the one refusal plus the 1000 completed writes. The list is now empty,
            // so the next transport starts without old entries.
            checks.Expect(WaitResults(s, 1001), "all answered");

            // A new transport, and the list above 32 again: no second warning.
            s.DropTransport();
            s.MakeTransport();
            // Forty entries pass the threshold of 32 a second time. The count must stay at the one
            // warning from the first fill, although the transport is a new one.
            for (int i = 0; i < 40; ++i) s.Send(Packet("again"), "again");
            checks.ExpectEq(s.log.Count("R.DriverCore|Warning|List to send size > 32"), std::size_t{1},
                            "warned once per process");

            // The transport goes with 40 entries unanswered: warned, and their
            // late results reach nobody.
            s.DropTransport();
            checks.Expect(s.log.Count("R.DriverCore|Warning|Send data list isn't empty") >= 1, "entries left");
            s.MakeTransport();
            // The host numbers its writes across transports. Writes 0 to 999 were the first batch
            // and the refused packet made none, so the forty unanswered ones are 1000 to 1039 and
            // the fresh packet is 1040.
            for (std::size_t i = 1000; i < 1040; ++i) s.host.CompleteWrite(s.UserData(i));
            checks.Expect(s.Send(Packet("fresh"), "fresh"), "quiet send");
            s.host.CompleteWrite(s.UserData(1040));
            // The total grows from 1001 to 1002 for the fresh packet alone. The forty senders of
            // the dropped transport must not add to it.
            checks.Expect(WaitResults(s, 1002), "fresh result");
            checks.ExpectEq(s.results.Entries().back(), std::string("fresh Ok"), "only the new sender hears back");
        });
    }

    TEST(DriverCore, SenderWithoutRegistrationGetsFailed)
    {
        RunInOwnProcess([](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.Init(), "init");
            s.host.Connect();
            s.MakeTransport();
            std::unique_ptr<VdiCommon::ILowLevelTransport> newer;
            // A newer transport takes the older one's place as the driver's client. It is created
            // inside Run so that the current message thread is the client thread, the same one
            // that uses it.
            s.Run([&] { newer = VMware::Client::CreateLowLevelTransport(iCore::CurrentMsgThread(), s.clientLog, s.events); });
            checks.Expect(s.Send(Packet("old"), "old"), "quiet send");
            checks.Expect(WaitResults(s, 1), "result");
            checks.ExpectEq(s.results.Entries(), std::vector<std::string>{"old Failed"}, "replaced transport");
            // The older transport's packet fails before it gets to the host, even though the
            // channel is open.
            checks.ExpectEq(s.host.WriteCount(), std::size_t{0}, "nothing written");
            // The transport belongs to the client thread, so it is destroyed there. Left to the
            // end of the test body, it would be destroyed on the test's own thread.
            s.Run([&] { newer.reset(); });
        });
    }

    TEST(DriverCore, EventsAfterTheClientIsGoneAreDropped)
    {
        RunInOwnProcess([](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.StartConnected(), "started and connected");
            checks.Expect(s.Send(Packet("x"), "x"), "quiet send");
            // The packet is still unanswered, so dropping the transport gives the first and only
            // warning about a list that isn't empty. The entry itself stays with the driver until
            // its completion arrives.
            s.DropTransport();
            s.host.DeliverMessage({'h', 'i'}, {});
            s.host.CompleteWrite(s.UserData(0));
            const std::string w = "R.DriverCore|Warning|";
            checks.ExpectEq(s.log.Count(w + "Data received but there wasn't initializing, ignore the data"),
                            std::size_t{1}, "data");
            checks.ExpectEq(s.log.Count(w + "Data sending result without initializing"), std::size_t{1}, "result");
            // The answered packet left the list: a disconnection finds it empty.
            s.host.Disconnect();
            checks.ExpectEq(s.log.Count(w + "Send data list isn't empty"), std::size_t{1}, "only the drop warned");
        });
    }

    TEST(DriverCore, DisconnectDestroysClientObjectsLastFirstAndOnlyOnce)
    {
        RunInOwnProcess([](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.Init(), "init");
            // The objects are handed over in this order and destroyed from the last to the first.
            // An object may therefore use those added before it right up to the end of its own
            // destructor.
            for (const char* name : {"framework", "log", "entry"})
            {
                VMware::Client::AddClientObject(std::make_unique<DriverTest::Tracked>(s.objects, name));
            }
            s.host.Connect();
            s.host.Disconnect();
            checks.ExpectEq(s.objects.Entries(),
                            std::vector<std::string>{"destroyed entry", "destroyed log", "destroyed framework"},
                            "reverse order");
            // This disconnection has no connection before it, yet it still asks for the objects to
            // be cleared. They are gone already, so the driver warns and destroys nothing twice.
            s.host.Disconnect();
            checks.ExpectEq(s.log.Count("R.DriverCore.ClientObjects|Warning|multiple clear"), std::size_t{1},
                            "second clear");
            // Once the objects have been cleared, a new one is destroyed during the call itself. A
            // caller must not keep a pointer to an object that it adds this late.
            VMware::Client::AddClientObject(std::make_unique<DriverTest::Tracked>(s.objects, "late"));
            checks.ExpectEq(s.objects.Entries().back(), std::string("destroyed late"), "late object not kept");
            // The channel opens again without a client.
            s.host.Connect();
            // The first open got handle 7, so 8 shows that the host really opened the channel
            // anew.
            checks.ExpectEq(s.host.OpenHandle(), Api::UINT{8}, "reopened");
        });
    }

    TEST(DriverCore, DisconnectOnAnotherThreadStillClears)
    {
        RunInOwnProcess([](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.Init(), "init");
            VMware::Client::AddClientObject(std::make_unique<DriverTest::Tracked>(s.objects, "a"));
            VMware::Client::AddClientObject(std::make_unique<DriverTest::Tracked>(s.objects, "b"));
            s.host.Connect();
            std::thread other([&] { s.host.Disconnect(); });
            // The join makes the check below safe to run without a wait: the other thread has
            // destroyed both objects by the time it ends.
            other.join();
            checks.ExpectEq(s.objects.Entries(), std::vector<std::string>{"destroyed b", "destroyed a"}, "cleared");
            checks.ExpectEq(s.log.Count("R.DriverCore.ClientObjects|Warning|Clear on another thread than the one "
                                        "that entered the plug-in, 2 obj destroyed here"),
                            std::size_t{1}, "warning");
        });
    }

    TEST(DriverCore, ClientObjectsAreAddedOnOneThread)
    {
        TestSupport::ExpectDeath(
            [] {
                Scenario s;
                s.Init();
                // The first add is made on the thread that started the driver and must succeed.
                // The second differs just in its thread, so the assertion about the current thread
                // is what ends the child. A disconnection on a foreign thread, by contrast, only
                // warns.
                VMware::Client::AddClientObject(std::make_unique<DriverTest::Tracked>(s.objects, "main"));
                std::thread other([&] {
                    VMware::Client::AddClientObject(std::make_unique<DriverTest::Tracked>(s.objects, "other"));
                });
                other.join();
            },
            SIGTERM, TestSupport::ContainsInOrder({"Current()"}));
    }

    // At process exit the objects that no disconnection destroyed go, last
    // first, with their types listed. The child ends through exit(); the
    // parent reads what it wrote.
    TEST(DriverCore, ProcessExitDestroysWhatNoDisconnectionDid)
    {
        // The folder belongs to the parent and outlives the child. Files are needed because a
        // journal in the child's memory is lost when the process ends.
        TestSupport::DeathTestFolder folder;
        const std::string logFile = folder.File("log.txt");
        const std::string orderFile = folder.File("order.txt");
        RunInOwnProcess([&](ChildChecks&) {
            // No message thread runs when the process ends: only the driver.
            // What the objects use is made before them, so it is destroyed
            // after the exit handler that the first AddClientObject registers.
            static const DriverTest::ProcessLog processLog(logFile);
            static TestSupport::Journal objects;
            FakeChannelHost::Host::Instance().Reset();
            FakeChannelHost::Table table(TableSpec{});
            VMware::Client::InitDriverInstance(VdiCommon::WtsChannelEntry{*table.Plain()});
            VMware::Client::AddClientObject(std::make_unique<DriverTest::Tracked>(objects, "first", orderFile));
            VMware::Client::AddClientObject(std::make_unique<DriverTest::Tracked>(objects, "second", orderFile));
            // std::exit runs the exit handlers and destroys static objects, but does not unwind
            // the stack. The table above is a local variable and so stays intact while the
            // handlers run.
            std::exit(0);
        });
        EXPECT_EQ(TestUtils::TempFolder::Read(orderFile), "destroyed second\ndestroyed first\n");
        const std::string logText = TestUtils::TempFolder::Read(logFile);
        // The list names types, so two objects of one type give two equal lines and say nothing
        // about the order. The order is proved by the other file, which each object writes to when
        // it is destroyed.
        EXPECT_NE(logText.find("R.DriverCore.ClientObjects|Warning|DriverCore delayed cleanup for 2 obj:\n"
                                     "DriverTest::Tracked\nDriverTest::Tracked\n"),
                  std::string::npos)
            << logText;
    }
}
