// The desktop's session transport on a thread of its own: calls of the
// bridge reach the transport on that thread in order, its state changes and
// data reach the bridge on the bridge's thread in order, with the state it
// reported, and the transport goes on working while the bridge's thread is
// busy. Flow control holds across the threads: the bridge's pause reaches
// the transport and stops what is already on its way, a bridge that falls
// behind pauses the transport too, and the transport's lack of room, or
// too much in flight between the threads, reaches the bridge as no room
// until it drains.

#include "TransportThread.h"

#include "Support/Journal.h"
#include "Support/WaitUntil.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/MsgThreadRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>

namespace
{
    // The process start-up that message threads need is registered by the
    // bridge test kit that this program links.

    using MediaBridgeControl::IMbcTransp;
    using MediaBridgeControl::IMbcTranspEvents;
    using MediaBridgeControl::MbcTranspState;
    using MediaBridgeControl::TranspState;

    std::string Text(const Utils::ByteArray& data)
    {
        return std::string(reinterpret_cast<const char*>(data.Data()), data.Size());
    }

    // The real transport's stand-in: journals the calls it gets, with the
    // thread they came on, and reports what the test makes it report.
    class FakeTransport : public IMbcTransp
    {
    public:
        FakeTransport(IMbcTranspEvents& events, TestSupport::Journal& journal)
            : events(events), thread(iCore::CurrentMsgThread()), m_journal(journal)
        {
        }

        void SendData(const Utils::ByteArray& data) override { Note("send " + Text(data)); }
        MbcTranspState GetState() const override { return state; }
        void Disconnect(bool restart) override { Note(std::string("disconnect ") + (restart ? "restart" : "end")); }
        bool HasSendRoom() const override { return room; }
        void PauseRecv(bool paused) override { Note(paused ? "pause on" : "pause off"); }

        IMbcTranspEvents& events;
        iCore::MsgThread& thread;
        MbcTranspState state;
        bool room = true;

    private:
        void Note(const std::string& what)
        {
            m_journal.Add(what + (&iCore::CurrentMsgThread() == &thread ? "" : " on a foreign thread"));
        }
        TestSupport::Journal& m_journal;
    };

    // The bridge's side: journals the events with the state it reads then.
    class Bridge : public IMbcTranspEvents
    {
    public:
        void OnStateChanged() override { Note("state " + std::string(transport->GetState().state.ToString())); }
        void OnRecvData(const Utils::ByteArray& data) override { Note("data " + Text(data)); }
        void OnSendRoom() override { Note("room"); }

        iCore::MsgThread* thread = nullptr;
        std::shared_ptr<IMbcTransp> transport;
        TestSupport::Journal journal;

    private:
        void Note(const std::string& what)
        {
            journal.Add(what + (&iCore::CurrentMsgThread() == thread ? "" : " on a foreign thread"));
        }
    };

    class TransportThreadTest : public testing::Test
    {
    protected:
        TransportThreadTest() : m_thread("Bridge", Platform::Thread::NormalPriority, true)
        {
            const DesktopPeer::MakeTransportFn make = [this](ZevLogV2::Log&, IMbcTranspEvents& events) {
                auto fake = std::make_shared<FakeTransport>(events, sessionJournal);
                m_fake = fake.get();
                return fake;
            };
            Run([&] {
                bridge.thread = &iCore::CurrentMsgThread();
                bridge.transport = DesktopPeer::OnOwnThread(make)(ZevLogV2::RootNode(), bridge);
            });
        }
        ~TransportThreadTest() override
        {
            Run([&] { bridge.transport.reset(); });
        }

        void Run(const boost::function<void()>& fn) { iCore::MsgThreadFnBlocked(m_thread, fn); }
        // Runs fn on the session thread, as the real transport's own work.
        void OnSession(const boost::function<void()>& fn) { iCore::MsgThreadFnBlocked(m_fake->thread, fn); }

        TestSupport::Journal sessionJournal;
        Bridge bridge;
        FakeTransport* m_fake = nullptr;

    private:
        iCore::MsgThread m_thread;
    };

    TEST_F(TransportThreadTest, CallsAndEventsCrossInOrder)
    {
        ASSERT_NE(&m_fake->thread, bridge.thread);
        Run([&] {
            bridge.transport->SendData(Utils::ByteArray(std::string("one")));
            bridge.transport->Disconnect(true);
            bridge.transport->SendData(Utils::ByteArray(std::string("two")));
        });
        ASSERT_TRUE(sessionJournal.WaitForSize(3));
        EXPECT_EQ(sessionJournal.Entries(), (std::vector<std::string>{"send one", "disconnect restart", "send two"}));

        OnSession([&] {
            m_fake->events.OnRecvData(Utils::ByteArray(std::string("a")));
            m_fake->state.state = TranspState::Connected;
            m_fake->events.OnStateChanged();
            m_fake->events.OnRecvData(Utils::ByteArray(std::string("b")));
            m_fake->state.state = TranspState::Disconnected;
            m_fake->events.OnStateChanged();
        });
        ASSERT_TRUE(bridge.journal.WaitForSize(4));
        EXPECT_EQ(bridge.journal.Entries(),
                  (std::vector<std::string>{"data a", "state Connected", "data b", "state Disconnected"}));
    }

    // The session answers the other side while the bridge works on a long
    // message; what it receives meanwhile waits for the bridge, in order.
    TEST_F(TransportThreadTest, TheSessionWorksWhileTheBridgeIsBusy)
    {
        std::atomic<bool> release{false};
        iCore::MsgThreadFn(*bridge.thread, [&] { EXPECT_TRUE(TestSupport::WaitUntil([&] { return release.load(); })); });
        OnSession([&] {
            m_fake->events.OnRecvData(Utils::ByteArray(std::string("while busy")));
            m_fake->SendData(Utils::ByteArray(std::string("pong")));
        });
        EXPECT_EQ(sessionJournal.Entries(), std::vector<std::string>{"send pong"});
        EXPECT_EQ(bridge.journal.Size(), 0u);
        release = true;
        ASSERT_TRUE(bridge.journal.WaitForSize(1));
        EXPECT_EQ(bridge.journal.Entries(), std::vector<std::string>{"data while busy"});
    }

    // The bridge pauses while data is already on its way to it: the pause
    // reaches the transport, the data waits, and comes once it resumes.
    TEST_F(TransportThreadTest, APauseHoldsWhatIsOnItsWay)
    {
        std::atomic<bool> release{false};
        iCore::MsgThreadFn(*bridge.thread, [&] { EXPECT_TRUE(TestSupport::WaitUntil([&] { return release.load(); })); });
        iCore::MsgThreadFn(*bridge.thread, [&] { bridge.transport->PauseRecv(true); });
        OnSession([&] { m_fake->events.OnRecvData(Utils::ByteArray(std::string("on its way"))); });
        release = true;
        ASSERT_TRUE(sessionJournal.WaitForSize(1));
        EXPECT_EQ(sessionJournal.Entries(), std::vector<std::string>{"pause on"});
        Run([] {});  // the data has reached the bridge's thread
        EXPECT_EQ(bridge.journal.Size(), 0u);

        Run([&] { bridge.transport->PauseRecv(false); });
        ASSERT_TRUE(bridge.journal.WaitForSize(1));
        EXPECT_EQ(bridge.journal.Entries(), std::vector<std::string>{"data on its way"});
        ASSERT_TRUE(sessionJournal.WaitForSize(2));
        EXPECT_EQ(sessionJournal.Entries(), (std::vector<std::string>{"pause on", "pause off"}));
    }

    // Messages of one size that reach a bound between the threads.
    struct Burst
    {
        const char* name;
        std::size_t count;
        std::size_t size;
    };

    void PrintTo(const Burst& burst, std::ostream* out)
    {
        *out << burst.name;
    }

    const Burst c_bursts[] = {
        {"Messages", DesktopPeer::c_crossingMessages, 1},
        {"Bytes", 2, DesktopPeer::c_crossingBytes / 2},
    };

    class CrossingBoundTest : public TransportThreadTest, public testing::WithParamInterface<Burst>
    {
    protected:
        static Utils::ByteArray Message(std::size_t index)
        {
            return Utils::ByteArray(GetParam().size, static_cast<Platform::byte>('a' + index % 26));
        }
        static std::string Entry(const std::string& what, std::size_t index)
        {
            return what + " " + std::string(GetParam().size, static_cast<char>('a' + index % 26));
        }
    };

    // A bridge that falls behind pauses the transport, so what crosses stays
    // bounded; it is all delivered in order and the transport resumes.
    TEST_P(CrossingBoundTest, ABridgeBehindPausesTheTransport)
    {
        const Burst burst = GetParam();
        std::atomic<bool> release{false};
        iCore::MsgThreadFn(*bridge.thread, [&] { EXPECT_TRUE(TestSupport::WaitUntil([&] { return release.load(); })); });
        OnSession([&] {
            for (std::size_t i = 0; i + 1 < burst.count; ++i) m_fake->events.OnRecvData(Message(i));
        });
        EXPECT_EQ(sessionJournal.Size(), 0u);
        OnSession([&] { m_fake->events.OnRecvData(Message(burst.count - 1)); });
        EXPECT_EQ(sessionJournal.Entries(), std::vector<std::string>{"pause on"});

        release = true;
        ASSERT_TRUE(bridge.journal.WaitForSize(burst.count));
        ASSERT_TRUE(sessionJournal.WaitForSize(2));
        EXPECT_EQ(sessionJournal.Entries(), (std::vector<std::string>{"pause on", "pause off"}));
        const auto received = bridge.journal.Entries();
        for (std::size_t i = 0; i < burst.count; ++i) ASSERT_EQ(received[i], Entry("data", i)) << i;
    }

    // What is in flight towards the transport is bounded: the bridge has no
    // room from the bound on, while the crossing or a transport without room
    // holds it, and is told when it has drained.
    TEST_P(CrossingBoundTest, TheBridgeHasNoRoomWhileTheBoundIsInFlight)
    {
        const Burst burst = GetParam();
        for (const bool transportFull : {false, true})
        {
            SCOPED_TRACE(transportFull ? "the transport has no room" : "the transport has room");
            OnSession([&] { m_fake->room = !transportFull; });
            const std::size_t sent = sessionJournal.Size();
            const std::size_t told = bridge.journal.Size();
            Run([&] {
                for (std::size_t i = 0; i + 1 < burst.count; ++i) bridge.transport->SendData(Message(i));
                EXPECT_TRUE(bridge.transport->HasSendRoom());
                bridge.transport->SendData(Message(burst.count - 1));
                EXPECT_FALSE(bridge.transport->HasSendRoom());
            });
            ASSERT_TRUE(sessionJournal.WaitForSize(sent + burst.count));
            if (transportFull)
            {
                Run([&] { EXPECT_FALSE(bridge.transport->HasSendRoom()); });
                EXPECT_EQ(bridge.journal.Size(), told);
                OnSession([&] {
                    m_fake->room = true;
                    m_fake->events.OnSendRoom();
                });
            }
            ASSERT_TRUE(bridge.journal.WaitForSize(told + 1));
            EXPECT_EQ(bridge.journal.Entries().back(), "room");
            Run([&] { EXPECT_TRUE(bridge.transport->HasSendRoom()); });
            const auto entries = sessionJournal.Entries();
            for (std::size_t i = 0; i < burst.count; ++i) ASSERT_EQ(entries[sent + i], Entry("send", i)) << i;
        }
    }

    INSTANTIATE_TEST_SUITE_P(Bursts, CrossingBoundTest, testing::ValuesIn(c_bursts),
                             [](const testing::TestParamInfo<Burst>& info) { return info.param.name; });
}
