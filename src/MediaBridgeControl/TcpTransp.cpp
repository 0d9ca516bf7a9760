/*
 * Carries bytes between an owner and ZevNet sockets, as a client or as a listening server. One
 * class wraps a single socket; the server wraps each socket it takes in that same class and sits
 * between it and the owner as the receiver of its events. Received chunks and socket errors are
 * posted and then pass through the receive hold, so a pause keeps them in order, while sent data
 * goes straight to the socket. The state is a stored value that is set before the owner is told,
 * so the owner reads the new one when the notice arrives.
 */
#include "MediaBridgeControl/TcpTransp.h"

#include "ESS/ErrorsSubsystem.h"
#include "MediaBridgeControl/RecvHold.h"
#include "VdiCommon/RoadBounds.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevNet/TcpSocket.h"
#include "ZevNet/TcpSocketServer.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThreadRegistry.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstdint>
#include <exception>

namespace MediaBridgeControl
{
    // Disconnect sends this and HandleReceived compares whole chunks with it, so both ends must
    // hold exactly the same bytes.
    const Utils::ByteArray c_TcpTranspCmdDisc(std::string("TcpTranspCmd Disc"));

    namespace
    {
        // One TCP connection as a byte transport: the client form, and each
        // connection the server form accepts.
        class TranspTcp : public iCore::MsgObject, public IMbcTransp, public ZevNet::ITcpSocketToUser
        {
        public:
            TranspTcp(const boost::shared_ptr<ZevLogV2::Log>& log, const boost::shared_ptr<ZevNet::TcpSocket>& socket,
                      IMbcTranspEvents& events, bool accepted);
            ~TranspTcp() override;

            // ZevNet::ITcpSocketToUser
            void Connected(ZevNet::SocketId id) override;
            void AllDataSent(ZevNet::SocketId) override;
            void ReceiveData(boost::shared_ptr<ZevNet::SocketData> data) override;
            void Error(boost::shared_ptr<ZevNet::SocketError> error) override;

            // IMbcTransp
            void SendData(const Utils::ByteArray& data) override;
            MbcTranspState GetState() const override { return m_state; }
            void Disconnect(bool restart) override;
            bool HasSendRoom() const override;
            void PauseRecv(bool paused) override { m_recvHold.Pause(paused); }

        private:
            void SetConnected(bool logIt);
            void HandleReceived(const Utils::ByteArray& data);
            void HandleError(const std::wstring& text);

            boost::shared_ptr<ZevLogV2::Log> m_log;
            boost::shared_ptr<ZevNet::TcpSocket> m_socket;
            IMbcTranspEvents& m_events;
            MbcTranspState m_state;
            bool m_sendFull = false;
            RecvHold m_recvHold;
        };

        // The hold gets two ways back into this object: HandleReceived takes the chunks it lets
        // through, and the second functor stops or resumes reading on the socket.
        TranspTcp::TranspTcp(const boost::shared_ptr<ZevLogV2::Log>& log,
                             const boost::shared_ptr<ZevNet::TcpSocket>& socket, IMbcTranspEvents& events,
                             bool accepted)
            : m_log(log), m_socket(socket), m_events(events),
              m_recvHold([this](const Utils::ByteArray& data) { HandleReceived(data); },
                         [this](bool stop) {
                             // The owner may pause or resume after the socket has been released by
                             // Disconnect or by the peer's command; there is then nothing to stop.
                             if (m_socket) m_socket->PauseRead(stop);
                         })
        {
            // From here on the socket reports to this object; a client's socket was made with an
            // empty user reference until now.
            m_socket->SetUser(Utils::SafeRef<ZevNet::ITcpSocketToUser>(this, this));
            m_log->Add(*ZevLogV2::g_info, "Socket binded");
            if (accepted)
            {
                // An accepted socket is connected already, so the state is set here and not in
                // Connected. The notice is posted and therefore runs after the constructor, when
                // the server has stored the object in m_sock; its OnStateChanged asserts that.
                SetConnected(false);
            }
        }

        // The socket holds a guarded reference to this object: it goes first.
        TranspTcp::~TranspTcp() { m_socket.reset(); }

        void TranspTcp::SetConnected(bool logIt)
        {
            if (logIt)
            {
                m_log->Add(*ZevLogV2::g_info, "connected");
            }
            // The state changes at once and the notice follows from the message queue, so GetState
            // may say Connected shortly before the owner is told.
            m_state = MbcTranspState{TranspState::Connected, L"", L""};
            PutFunctor([this] { m_events.OnStateChanged(); });
        }

        void TranspTcp::Connected(ZevNet::SocketId) { SetConnected(true); }

        // Tells the owner about room only if SendData had found the limit reached; a socket that
        // drains without that causes no call.
        void TranspTcp::AllDataSent(ZevNet::SocketId)
        {
            if (m_sendFull && HasSendRoom())
            {
                // Cleared before the callback, because the owner may send from inside it and fill
                // the socket again; clearing afterwards would lose that mark and the next
                // OnSendRoom with it.
                m_sendFull = false;
                m_events.OnSendRoom();
            }
        }

        bool TranspTcp::HasSendRoom() const
        {
            // With a limit of 1048576 bytes, 1048575 unsent bytes still leave room and 1048576 do
            // not. A released socket counts as having room, so nobody waits for a drain that
            // cannot come; SendData then drops the bytes with a warning.
            return !m_socket || m_socket->UnsentBytes() < VdiCommon::RoadBounds::c_tcpUnsentBytes;
        }

        void TranspTcp::ReceiveData(boost::shared_ptr<ZevNet::SocketData> data)
        {
            // The functor shares ownership of the chunk, which keeps the bytes alive until it
            // runs.
            PutFunctor([this, data] { m_recvHold.Received(data->m_data); });
        }

        // Receives each chunk the hold lets through. It is either the disconnect command, data for
        // the owner, or a late chunk that is logged and dropped because the socket has been
        // released.
        void TranspTcp::HandleReceived(const Utils::ByteArray& data)
        {
            // Only a chunk of exactly these bytes is the command; merged with
            // other bytes or split, they are data.
            if (data == c_TcpTranspCmdDisc)
            {
                m_log->Add(*ZevLogV2::g_info, "On TcpTranspCmd disconnect. Reset socket..");
                m_state = MbcTranspState{TranspState::Disconnected, L"Disconnected by TcpTranspCmd from remote side", L""};
                // Released before the owner is told, so that chunks still waiting behind the
                // command end in the warning below and not at the owner.
                m_socket.reset();
                m_events.OnStateChanged();
                return;
            }
            // Bytes that came before a socket error still count: only the
            // end of the connection by this side or by the command ends them.
            if (m_socket)
            {
                m_events.OnRecvData(data);
                return;
            }
            m_log->Add(*ZevLogV2::g_warning, "ReceiveData after disconnect");
        }

        // Posted like the chunks, so that the notice comes behind the bytes
        // the peer sent before its close.
        void TranspTcp::Error(boost::shared_ptr<ZevNet::SocketError> error)
        {
            // The text is built now, so the posted functor needs only its own copy and not the
            // error object.
            const std::wstring text = fmt::format(L"sock error: {}", error->m_text);
            PutFunctor([this, text] { HandleError(text); });
        }

        // The state is the error's at once, so that nothing more is sent into
        // the failed connection; the notice waits behind the chunks a paused
        // owner still holds.
        void TranspTcp::HandleError(const std::wstring& text)
        {
            m_log->Add(*ZevLogV2::g_info, text.c_str());
            m_state = MbcTranspState{TranspState::FatalError, text, L""};
            m_recvHold.Notice([this] { m_events.OnStateChanged(); });
        }

        // Hands the bytes to the socket or drops them with a warning; the caller gets no result.
        // The limit does not refuse anything: a 3 MiB array is passed on whole, and only
        // afterwards does HasSendRoom turn false. Holding back is the owner's part.
        void TranspTcp::SendData(const Utils::ByteArray& data)
        {
            // The socket is down as soon as it reports its error; the
            // transport's state follows when the posted notice runs.
            if (m_state.state != TranspState::Connected || !m_socket || !m_socket->IsConnected())
            {
                m_log->Add(*ZevLogV2::g_warning, "send data ignored due to state!");
                return;
            }
            // An empty array is not passed to the socket, but the check for room below still runs.
            if (!data.IsEmpty())
            {
                m_socket->SendData(data);
            }
            if (!HasSendRoom())
            {
                // Remembers that the owner has to be told; AllDataSent looks at this mark and
                // clears it.
                m_sendFull = true;
            }
        }

        // Ends the connection in one of two ways. A connected socket only gets the command, and
        // the state stays Connected until the peer's reaction comes back. A socket that is not
        // connected is released here at once. A second call after that release does nothing.
        void TranspTcp::Disconnect(bool restart)
        {
            if (!m_socket)
            {
                return;
            }
            if (restart)
            {
                m_log->Add(*ZevLogV2::g_warning, "Restart isn`t supported");
            }
            if (m_socket->IsConnected())
            {
                // The peer closes when it recognises the command; that close
                // comes back as a socket error.
                m_log->Add(*ZevLogV2::g_info, "Send TcpTranspCmd disconnect {}", c_TcpTranspCmdDisc.IsEmpty());
                // The socket must stay alive after this: releasing it here could cut off the
                // command and data still waiting in front of it.
                m_socket->SendData(c_TcpTranspCmdDisc);
                return;
            }
            m_socket.reset();
            // No OnStateChanged is raised on this path; the caller finds the new state through
            // GetState.
            m_state = MbcTranspState{TranspState::Disconnected, L"Disconnected by user", L""};
        }

        // The listening form: serves one client at a time and owns it.
        class TranspServer : public iCore::MsgObject,
                             public IMbcTransp,
                             public ZevNet::ITcpServerToUser,
                             public IMbcTranspEvents
        {
        public:
            TranspServer(ZevLogV2::Log& log, IMbcTranspEvents& events);
            ~TranspServer() override;

            // False when the port cannot be listened on (the state is then
            // FatalError "Can't listen").
            bool Listen(int port, ZevNet::HostAddr* boundAddr);

            // IMbcTranspEvents, from the client connection
            void OnStateChanged() override;
            void OnRecvData(const Utils::ByteArray& data) override { m_events.OnRecvData(data); }
            void OnSendRoom() override { m_events.OnSendRoom(); }

            // ZevNet::ITcpServerToUser
            void NewConnection(boost::shared_ptr<ZevNet::TcpSocket> socket) override;
            void ServerError(ZevNet::TcpError error) override;

            // IMbcTransp
            void SendData(const Utils::ByteArray& data) override;
            // While a client is held, its state hides the server's own. A server error that
            // happens meanwhile is kept in m_state and shows once the client has been removed.
            MbcTranspState GetState() const override { return m_sock ? m_sock->GetState() : m_state; }
            void Disconnect(bool restart) override;
            // Without a client there is nothing to fill, so this reports room, although SendData
            // then drops the bytes.
            bool HasSendRoom() const override { return !m_sock || m_sock->HasSendRoom(); }
            void PauseRecv(bool paused) override;

        private:
            void SetError(const std::wstring& text);

            boost::shared_ptr<ZevLogV2::Log> m_log;
            IMbcTranspEvents& m_events;
            std::unique_ptr<ZevNet::TcpSocketServer> m_server;
            std::unique_ptr<TranspTcp> m_sock;
            // Numbers the client connections, so that a posted reaction to
            // one client's loss never removes a later one.
            std::uint64_t m_sockSerial = 0;
            MbcTranspState m_state;
            bool m_recvPaused = false;  // also for the next client
        };

        TranspServer::TranspServer(ZevLogV2::Log& log, IMbcTranspEvents& events)
            : m_log(boost::make_shared<ZevLogV2::Log>(log, "MbcSrvTcpTransp")), m_events(events),
              m_server(std::make_unique<ZevNet::TcpSocketServer>(
                  iCore::CurrentMsgThread(), Utils::SafeRef<ZevNet::ITcpServerToUser>(this, this)))
        {
        }

        // The client connection first, then the listening socket: both hold
        // guarded references to this object.
        TranspServer::~TranspServer()
        {
            m_sock.reset();
            m_server.reset();
        }

        // Reports every kind of failure in the same way: a port outside 0 to 65535, a refusal by
        // the socket server and an exception all lead to SetError and false. For example, 65536
        // never reaches the socket server, while 0 does.
        bool TranspServer::Listen(int port, ZevNet::HostAddr* boundAddr)
        {
            bool listening = false;
            if (port >= 0 && port <= 65535)
            {
                try
                {
                    listening = m_server->Listen(ZevNet::HostAddr(ZevNet::HostAddr::AnyV4, port));
                    if (listening && boundAddr != nullptr)
                    {
                        *boundAddr = m_server->Address();
                    }
                }
                catch (const std::exception& e)
                {
                    m_log->Add(*ZevLogV2::g_warning, "Listen on port {}: {}", port, e.what());
                    listening = false;
                }
            }
            if (!listening)
            {
                // SetError posts its notice, so the owner hears of the failure later and not from
                // inside the creating call.
                SetError(L"Can't listen");
            }
            return listening;
        }

        void TranspServer::NewConnection(boost::shared_ptr<ZevNet::TcpSocket> socket)
        {
            // A client that is lost but not yet removed by the posted functor of OnStateChanged
            // still occupies the place, and a newcomer is turned away until then.
            if (m_sock)
            {
                m_log->Add(*ZevLogV2::g_info, "new connection is ignored, already have connected socket");
                return;  // releasing the socket closes it
            }
            m_log->Add(*ZevLogV2::g_info, "incoming connected!");
            // Raised before the connection object is made, so that its posted notices are counted
            // under the new number.
            ++m_sockSerial;
            m_sock = std::make_unique<TranspTcp>(m_log, socket, *this, true);
            // Hands on a pause that was set before this client came. It takes effect before the
            // first chunk, since chunks are delivered by posted functors.
            m_sock->PauseRecv(m_recvPaused);
        }

        void TranspServer::PauseRecv(bool paused)
        {
            m_recvPaused = paused;
            if (m_sock)
            {
                m_sock->PauseRecv(paused);
            }
        }

        // Called from inside m_sock's own methods, so the object must not be deleted here; the
        // removal is posted and runs when that call has returned.
        void TranspServer::OnStateChanged()
        {
            ESS_ASSERT(m_sock);
            const bool lost = m_sock->GetState().state != TranspState::Connected;
            const std::uint64_t serial = m_sockSerial;
            PutFunctor([this, lost, serial] {
                // Suppose client 1 posts two notices of its loss. The first removes it, client 2
                // connects, and the second still carries serial 1: it differs from 2, so client 2
                // stays.
                if (lost && m_sock && serial == m_sockSerial)
                {
                    m_sock.reset();
                    // A failure of the server itself outlasts its clients. Otherwise the state
                    // returns to the initial Disconnected without text, so the owner's GetState in
                    // the notice below no longer shows the lost client's error text.
                    if (m_state.state != TranspState::FatalError)
                    {
                        m_state = MbcTranspState{};
                    }
                }
                m_events.OnStateChanged();
            });
        }

        void TranspServer::ServerError(ZevNet::TcpError error) { SetError(L"server error " + error.m_text); }

        void TranspServer::SetError(const std::wstring& text)
        {
            // The first fatal error wins: later ones neither replace its text nor raise another
            // notice.
            if (m_state.state == TranspState::FatalError)
            {
                return;
            }
            m_log->Add(*ZevLogV2::g_info, (L"Fatal error: " + text).c_str());
            m_state = MbcTranspState{TranspState::FatalError, text, L""};
            PutFunctor([this] { m_events.OnStateChanged(); });
        }

        void TranspServer::SendData(const Utils::ByteArray& data)
        {
            if (!m_sock)
            {
                m_log->Add(*ZevLogV2::g_warning, "send data is ignored because socket is null");
                return;
            }
            m_sock->SendData(data);
        }

        // Asks only the current client to go; the listening socket stays open for the next one.
        void TranspServer::Disconnect(bool restart)
        {
            if (m_sock)
            {
                m_sock->Disconnect(restart);
            }
        }
    }

    std::unique_ptr<IMbcTransp> CreateTcpClientTransp(ZevLogV2::Log& log, const ZevNet::HostAddr& addr,
                                                      IMbcTranspEvents& events)
    {
        auto transpLog = boost::make_shared<ZevLogV2::Log>(log, "MbcTcpTransp");
        // The user reference is empty because the transport does not exist yet; its constructor
        // fills it in.
        auto socket = boost::make_shared<ZevNet::TcpSocket>(iCore::CurrentMsgThread(),
                                                            Utils::SafeRef<ZevNet::ITcpSocketToUser>());
        socket->ConnectToHost(addr);
        // Passing false leaves the state as it starts, until the socket calls Connected or Error.
        auto transp = std::make_unique<TranspTcp>(transpLog, socket, events, false);
        transpLog->Add(*ZevLogV2::g_info, "Socket created");
        return transp;
    }

    std::unique_ptr<IMbcTransp> CreateTcpServerTransp(ZevLogV2::Log& log, int port, IMbcTranspEvents& events,
                                                      ZevNet::HostAddr* boundAddr)
    {
        auto server = std::make_unique<TranspServer>(log, events);
        // The result can be ignored, since a failed Listen has already set the state. The owner
        // gets a transport object in either case.
        server->Listen(port, boundAddr);
        return server;
    }
}
