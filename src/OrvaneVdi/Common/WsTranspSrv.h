#pragma once
// OrvaneVdi::Common::WsTranspSrv: the local WebSocket server the media
// application connects to, as an IWsTransp.
//  - It keeps at most one client connection; the newest one wins.
//  - A client error opens a reconnection window of
//    m_orvVdiJsReconnIntervalMs: while it is open, texts to send are
//    buffered, Connected() stays true and subscribers see no disconnection.
//    A client that connects within the window gets the buffered texts, in
//    order, whichever comes first of its connection and the window's end
//    (subscribers that heard of a loss before, when a connection that was
//    up was replaced, then hear that it is connected); a window that times
//    out with no client reports the error and drops them, with one line
//    that counts them. Another client error while a window is open (a
//    stranger's failed handshake on the port, a returning client that
//    fails before its return was seen) starts the window again with the
//    full interval, and the new window keeps what the old one held: only a
//    window that ends drops texts. Whatever starts it again, a window's
//    time runs out at the latest RoadBounds::c_reconnWindowLifeIntervals
//    intervals after the error that opened it. Texts given to a connection
//    that it never wrote (the text of a write that failed, which delivered
//    no whole message, those queued behind it, those still waiting when it
//    went, or given after its end before this side heard of it) go into
//    the window ahead of what it holds: taken at the connection's failure,
//    and again as it goes, once what it still wrote is written (within the
//    WebSocket's close limit).
//  - What a connection that goes had read and held, which no subscriber got
//    (reading was paused), is handed to the subscribers (EvUnread): at a
//    newer connection's arrival, while the older one or an open window
//    still takes answers; at a failure, once the window has opened and
//    taken the texts given to the connection, so that it carries the
//    answers behind them (without a window nothing reaches the
//    application any more); and as it goes, what it read after that take
//    and while it ended (it reads on what the application sent, even
//    before a reset), answerable through an open window, or, when a newer
//    connection replaced it while it was up, through the hand-over to that
//    newer one. Once its reading as it goes passes its receive window, what
//    it reads beyond is handed over as it comes, unanswerable, and what it
//    read within the window once it has gone, answerable: only then is what
//    it left unwritten known. The answers are taken only
//    while all that holds them for the application (the open window or the
//    hand-over, and what the connection that goes has not written, which
//    joins them) still fits the connection that comes back, beside what
//    the bridge hands over at its end (RoadBounds::c_handOverWithAnswers,
//    with a term of its own in the connection's hard limit): beyond it, what
//    a connection that goes read is handed over unanswerable.
//  - A connection that a newer one replaces writes what it is given as it
//    goes (the answers to what it held among it). What it could not write,
//    then the answers to what it read as it went, goes ahead to the newer
//    connection: into the open window, or, without one, into a hand-over.
//    When the replaced connection was up, everything given after it also
//    waits in the hand-over until the newer connection is up, which is sent
//    it all first, or fails, which takes it into its window or, where no
//    window can open, drops it.
//  - A text dropped (no connection and no window, a hand-over or unsent
//    texts with nowhere to go, or what a window that ends holds) is
//    counted, and the sends answered by the "error" texts among it are
//    logged with their ids.
//  - Flow control (IWsTransp): there is room to send while the client's
//    connection has room (ZevWebSock::WebSocket::HasSendRoom, within
//    VdiCommon::RoadBounds::c_wsSendRoom) or, in a window, while the window
//    buffers less than RoadBounds::c_reconnWindow; while a hand-over waits
//    for a newer connection there is none, so a sender holds what it has;
//    without a client there is always room (a text is dropped at once). A
//    text sent without room is still taken: the connection's hard limit
//    (RoadBounds::c_wsSendQueueLimit) covers what the bridge hands over at
//    its end. PauseRecv applies to the current connection and to every
//    later one until it is lifted.
//  - Its destruction ends the client's connection after the texts given to
//    it are written (within the WebSocket's close limit); what it could not
//    write, and what waited for a connection that was not up, is dropped
//    as above.
//  - A server that fails before it ever listened starts again on the next
//    port of its PortSet.
//
// Made, used and destroyed on its owner's message thread. The server and
// the connection work on "AsioIo" and deliver their events here as messages.
// The steps after an event (the reset of a failed connection, the restart on
// the next port, the end of a window) are messages posted to the same
// thread; each names the connection or window it was posted for, so a step
// that runs late never touches a newer one.

#include "OrvaneVdi/Common/IWsTransp.h"
#include "OrvaneVdi/Common/PortSet.h"
#include "Utils/BoundedQueue.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevWebSock/IWebSockEvents.h"
#include "ZevWebSock/IWebSockSrvEvents.h"
#include "ZevWebSock/WebSockSrvOptions.h"
#include "iCore/MsgObject.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ZevWebSock
{
    class WebSocket;
    class WebSocketSrv;
}

namespace OrvaneVdi::Common
{
    class WsTranspSrv : public iCore::MsgObject,
                        public IWsTransp,
                        public ZevWebSock::IWebSockSrvEvents,
                        public ZevWebSock::IWebSockEvents
    {
    public:
        // Binds the object to the calling message thread; the server starts
        // listening on the I/O thread and reports back later.
        WsTranspSrv(ZevLogV2::Log& parent, const ZevWebSock::WebSockSrvOptions& options, const PortSet& ports);
        ~WsTranspSrv() override;

        // IWebSockSrvEvents
        void WsOnStartListen(ZevWebSock::WebSocketSrv& srv, const ZevNet::HostAddr& addr) override;
        void WsOnNewConnection(ZevWebSock::WebSocketSrv& srv, const ZevWebSock::WebSockHandle& handle) override;
        void WsOnServerError(ZevWebSock::WebSocketSrv& srv, const ZevWebSock::WsError& error) override;

        // IWebSockEvents
        void WsOnConnected(ZevWebSock::WebSocket& sender) override;
        void WsOnData(ZevWebSock::WebSocket& sender, const ZevWebSock::WsData& data) override;
        void WsOnError(ZevWebSock::WebSocket& sender, const ZevWebSock::WsError& error) override;
        void WsOnSendRoom(ZevWebSock::WebSocket& sender) override;

        // IWsTransp
        void Send(std::wstring text) override;
        Utils::NotificationHandle Subscribe(const Handler& handler) override;
        bool Connected() const override;
        bool HasSendRoom() const override;
        void PauseRecv(bool paused) override;
        std::vector<std::wstring> TakeUnread() override;

    private:
        class ReconnState;

        void Notify(const Event& event);
        // EvState, remembered.
        void NotifyState(bool connected);
        // The client is back through a window: EvState true, unless the
        // subscribers never heard of its loss.
        void TellConnectedAgain();
        // A window exists and has not ended.
        bool WindowOpen() const;
        // The current connection is up.
        bool ClientBack() const;
        // Tells the subscribers that room is back, when it ran out before.
        void NoteRoom();
        // Hands the subscribers what the current connection read and held
        // (EvUnread), answerable while the application is `reachable`.
        void NotifyUnread(bool reachable);
        // Hands the subscribers `texts` read from a connection that goes
        // (EvUnread): answerable while the application is `reachable` and
        // all that holds the answers for it, `unwritten` of that connection
        // among it, takes them.
        void HandUnread(std::vector<std::wstring> texts, bool reachable, Utils::QueueBounds unwritten);
        // What waits for the application beside a connection's own: the
        // open window, and the hand-over to the next connection.
        Utils::QueueBounds Waiting() const;
        // What holds `held` for the application (an open window, or a
        // connection that hands what it cannot write to the next) can carry
        // answers to `count` more texts (RoadBounds::c_handOverWithAnswers).
        static bool TakesAnswers(Utils::QueueBounds held, std::size_t count);
        // Into the open window, with its line.
        void Buffer(std::wstring text);
        // Texts a connection never wrote: first into the open window, or
        // dropped with a count.
        void KeepUnsent(std::vector<std::wstring> texts);
        // Logs the ids of the sends answered by the "error" texts among
        // `texts`, which are dropped: those sends now go unanswered.
        void NameLostAnswers(std::span<const std::wstring> texts) const;
        // Texts a replaced connection never wrote, for the next connection
        // (without a window): into the hand-over at `at`, ahead of the
        // answers given since.
        void HandOver(std::vector<std::wstring> texts, std::size_t at);
        std::vector<std::wstring> TakeHandOver();
        // What waits for the current connection and will not reach it: the
        // hand-over, then what it was given and can no longer write.
        std::vector<std::wstring> TakeUnsent();
        // Opens the window, or starts an open one again with what it holds,
        // within its life (RoadBounds::c_reconnWindowLifeIntervals).
        void OpenWindow(int interval, const std::wstring& text);
        void SendBuffered();
        // What the window holds, dropped with a count (NameLostAnswers).
        void DropBuffered();
        void RestartOnNextPort();
        void Reconnected();
        void ResetSocket(std::uint64_t failed);
        // Lets the current connection go (it writes what it was given), with
        // what it leaves: what it never wrote (KeepUnsent, or HandOver when
        // `replaced` without a window), and what it read (EvUnread), whose
        // answers follow the texts it never wrote.
        void EndSocket(bool replaced);
        void WindowTimeout(const std::wstring& text);
        void CloseWindow(std::uint64_t generation);

        ZevLogV2::Log m_log;
        std::unique_ptr<ZevWebSock::WebSocketSrv> m_srv;
        std::unique_ptr<ZevWebSock::WebSocket> m_sock;
        std::uint64_t m_sockGeneration = 0;     // the number of m_sock, counted from 1
        std::uint64_t m_readerGoneOf = 0;       // the connection whose unread a going subscriber took
        PortSet m_ports;
        bool m_listening = false;
        // By reference: every subscriber sees the one event, so a received
        // text of megabytes is not copied for each of them.
        Utils::Notification<const Event&> m_subscribers;
        std::unique_ptr<ReconnState> m_reconn;
        std::uint64_t m_windowGeneration = 0;
        // What the connection that m_sock replaced never wrote, the answers
        // to what it read as it went, and what was given since: sent to it
        // first once it connects.
        std::vector<std::wstring> m_handOver;
        // Set from the moment a connection that was up is replaced without a
        // window until the newer one is up or fails: Send then puts texts
        // into m_handOver, and there is no room to send.
        bool m_sendToHandOver = false;
        bool m_sendFull = false;    // room ran out; EvSendRoom is owed
        bool m_connectedTold = false;   // the last EvState said connected
        bool m_recvPaused = false;
    };
}
