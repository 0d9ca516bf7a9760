#include "TransportThread.h"

#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <deque>

namespace DesktopPeer
{
    namespace
    {
        using MediaBridgeControl::IMbcTransp;
        using MediaBridgeControl::IMbcTranspEvents;
        using MediaBridgeControl::MbcTranspState;

        Utils::ByteArray Copy(const Utils::ByteArray& data)
        {
            return Utils::ByteArray(data.Data(), data.Size());
        }

        // What is between the two threads in one direction, counted by the
        // thread that owns the count; the other thread's acknowledgements
        // reach it as messages.
        struct Crossing
        {
            std::size_t messages = 0;
            std::size_t bytes = 0;

            void Add(std::size_t size)
            {
                ++messages;
                bytes += size;
            }
            void Remove(std::size_t count, std::size_t size)
            {
                messages -= count;
                bytes -= size;
            }
            bool Full() const { return messages >= c_crossingMessages || bytes >= c_crossingBytes; }
            bool BelowHalf() const { return messages < c_crossingMessages / 2 && bytes < c_crossingBytes / 2; }
        };

        // Lives on the bridge's thread; its session half on the session thread.
        // Each half owns its own state and learns the other's only from the
        // messages it posts, so neither needs a lock. A message posted to the
        // session (m_session) runs before the destructor's reset of it; one
        // posted to the bridge's half is dropped with it.
        class ThreadedTransport : public IMbcTransp, public iCore::MsgObject
        {
        public:
            ThreadedTransport(const MakeTransportFn& make, ZevLogV2::Log& log, IMbcTranspEvents& events)
                : m_events(events),
                  m_thread(std::make_unique<iCore::MsgThread>("PeerSession", Platform::Thread::NormalPriority, true))
            {
                iCore::MsgThreadFnBlocked(*m_thread, [&] {
                    m_session = std::make_unique<Session>(*this);
                    m_session->transport = make(log, *m_session);
                    if (m_session->transport) m_state = m_session->transport->GetState();
                });
            }

            ~ThreadedTransport() override
            {
                iCore::MsgThreadFnBlocked(*m_thread, [this] { m_session.reset(); });
                m_thread.reset();
            }

            bool Made() const { return m_session->transport != nullptr; }

            void SendData(const Utils::ByteArray& data) override
            {
                m_sending.Add(data.Size());
                if (m_sending.Full()) m_sendFull = true;
                iCore::MsgThreadFn(*m_thread, [session = m_session.get(), copy = Copy(data)] { session->Send(copy); });
            }

            MbcTranspState GetState() const override { return m_state; }

            void Disconnect(bool restart) override
            {
                iCore::MsgThreadFn(*m_thread,
                                   [session = m_session.get(), restart] { session->transport->Disconnect(restart); });
            }

            MediaBridgeControl::TranspState GetStateKind() const override { return m_state.state; }

            bool HasSendRoom() const override { return !m_sendFull; }

            void PauseRecv(bool paused) override
            {
                if (paused == m_recvPaused) return;
                m_recvPaused = paused;
                iCore::MsgThreadFn(*m_thread,
                                   [session = m_session.get(), paused] { session->PauseByOwner(paused); });
                // What was held goes in a message of its own, never from
                // inside the owner's call.
                if (!paused) PutFunctor([this] { DeliverHeld(); });
            }

        private:
            // The real transport's owner, on the session thread.
            class Session : public IMbcTranspEvents
            {
            public:
                explicit Session(ThreadedTransport& outer) : m_outer(outer) {}

                void OnStateChanged() override
                {
                    // A change while the transport is being made shows in the
                    // state read once it is made.
                    if (!transport) return;
                    m_outer.PutFunctor([outer = &m_outer, state = transport->GetState()] {
                        outer->m_state = state;
                        outer->m_events.OnStateChanged();
                    });
                    // A transport that drops what it held (a lost session)
                    // may have room again without an OnSendRoom.
                    AckIfRoom();
                }

                void OnRecvData(const Utils::ByteArray& data) override
                {
                    m_crossing.Add(data.Size());
                    m_outer.PutFunctor([outer = &m_outer, copy = Copy(data)] { outer->Received(copy); });
                    UpdatePause();
                }

                void OnSendRoom() override { AckIfRoom(); }

                void Send(const Utils::ByteArray& data)
                {
                    m_unacked.Add(data.Size());
                    transport->SendData(data);
                    AckIfRoom();
                }

                // The bridge's half has given a message to its owner.
                void Delivered(std::size_t size)
                {
                    m_crossing.Remove(1, size);
                    UpdatePause();
                }

                void PauseByOwner(bool paused)
                {
                    m_ownerPaused = paused;
                    UpdatePause();
                }

                std::shared_ptr<IMbcTransp> transport;

            private:
                // What the real transport took while it had no room stays in
                // flight for the bridge until it has room again: that is how
                // its back-pressure reaches the bridge.
                void AckIfRoom()
                {
                    if (m_unacked.messages == 0 || !transport->HasSendRoom()) return;
                    m_outer.PutFunctor([outer = &m_outer, sent = m_unacked] { outer->Sent(sent); });
                    m_unacked = {};
                }

                // The real transport is paused while the owner asks for it
                // and, from the bound until less than half crosses, while the
                // bridge's thread is behind (rule 11 stops its OnRecvData at
                // once, so the crossing overshoots by one message at most).
                void UpdatePause()
                {
                    if (m_crossing.Full())
                        m_crossingFull = true;
                    else if (m_crossing.BelowHalf())
                        m_crossingFull = false;
                    const bool paused = m_ownerPaused || m_crossingFull;
                    if (paused == m_paused) return;
                    m_paused = paused;
                    transport->PauseRecv(paused);
                }

                ThreadedTransport& m_outer;
                Crossing m_unacked;   // sent, not yet acknowledged to the bridge's half
                Crossing m_crossing;  // received, not yet given to the bridge
                bool m_ownerPaused = false;
                bool m_crossingFull = false;
                bool m_paused = false;  // as the real transport was told
            };

            void Sent(const Crossing& sent)
            {
                m_sending.Remove(sent.messages, sent.bytes);
                if (!m_sendFull || !m_sending.BelowHalf()) return;
                m_sendFull = false;
                m_events.OnSendRoom();
            }

            void Received(const Utils::ByteArray& data)
            {
                m_held.push_back(data);
                DeliverHeld();
            }

            // Gives the owner what is held, in order, until it pauses. The
            // owner may pause, or destroy this transport, from inside
            // OnRecvData.
            void DeliverHeld()
            {
                const std::weak_ptr<char> alive = m_alive;
                while (!m_recvPaused && !m_held.empty())
                {
                    const Utils::ByteArray data = m_held.front();
                    m_held.pop_front();
                    iCore::MsgThreadFn(*m_thread,
                                       [session = m_session.get(), size = data.Size()] { session->Delivered(size); });
                    m_events.OnRecvData(data);
                    if (alive.expired()) return;
                }
            }

            IMbcTranspEvents& m_events;
            MbcTranspState m_state;
            Crossing m_sending;     // sent by the owner, not yet acknowledged by the session
            bool m_sendFull = false;  // the bound was reached; OnSendRoom is owed
            bool m_recvPaused = false;
            std::deque<Utils::ByteArray> m_held;  // received while paused, counted in the session's m_crossing
            const std::shared_ptr<char> m_alive = std::make_shared<char>();
            std::unique_ptr<iCore::MsgThread> m_thread;
            std::unique_ptr<Session> m_session;  // used on the session thread only
        };
    }

    MakeTransportFn OnOwnThread(const MakeTransportFn& transport)
    {
        return [transport](ZevLogV2::Log& log, IMbcTranspEvents& events) -> std::shared_ptr<IMbcTransp> {
            auto threaded = std::make_shared<ThreadedTransport>(transport, log, events);
            if (!threaded->Made()) return nullptr;
            return threaded;
        };
    }
}
