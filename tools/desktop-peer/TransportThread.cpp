#include "TransportThread.h"

#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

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

        // Lives on the bridge's thread; its session half on the session thread.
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
                iCore::MsgThreadFn(*m_thread, [session = m_session.get(), copy = Copy(data)] {
                    session->transport->SendData(copy);
                });
            }

            MbcTranspState GetState() const override { return m_state; }

            void Disconnect(bool restart) override
            {
                iCore::MsgThreadFn(*m_thread,
                                   [session = m_session.get(), restart] { session->transport->Disconnect(restart); });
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
                }

                void OnRecvData(const Utils::ByteArray& data) override
                {
                    m_outer.PutFunctor([outer = &m_outer, copy = Copy(data)] { outer->m_events.OnRecvData(copy); });
                }

                std::shared_ptr<IMbcTransp> transport;

            private:
                ThreadedTransport& m_outer;
            };

            IMbcTranspEvents& m_events;
            MbcTranspState m_state;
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
