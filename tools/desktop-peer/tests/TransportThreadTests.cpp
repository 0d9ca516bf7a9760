// The desktop's session transport on a thread of its own: calls of the
// bridge reach the transport on that thread in order, its state changes and
// data reach the bridge on the bridge's thread in order, with the state it
// reported, and the transport goes on working while the bridge's thread is
// busy.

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

        IMbcTranspEvents& events;
        iCore::MsgThread& thread;
        MbcTranspState state;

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
}
