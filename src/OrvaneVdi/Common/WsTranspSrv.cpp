#include "OrvaneVdi/Common/WsTranspSrv.h"

#include "OrvaneVdi/Common/BridgeClock.h"
#include "OrvaneVdi/Common/CfgDelay.h"
#include "OrvaneVdi/Ws2VirtCh/WtvMsgs.h"
#include "Utils/BoundedQueue.h"
#include "VdiCommon/RoadBounds.h"
#include "ZevLogV2/ZevLogTagV2.h"
#include "ZevLogV2/ZevLogTracerV2.h"
#include "ZevWebSock/WebSocket.h"
#include "ZevWebSock/WebSocketSrv.h"
#include "iCore/MsgThreadRegistry.h"
#include "iCore/MsgTimerEx.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <utility>

namespace OrvaneVdi::Common
{
    namespace
    {
        namespace RoadBounds = VdiCommon::RoadBounds;
        // The name under which the connection's state is checked.
        namespace ZevWs = ZevWebSock;

        // The local application's connection, with the road's figures.
        constexpr ZevWebSock::WebSockLimits c_appLimits{RoadBounds::c_wsSendRoom, RoadBounds::c_wsRecvWindow,
                                                        RoadBounds::c_wsSendQueueLimit};

        // A text as held for the application.
        std::size_t HeldBytes(const std::wstring& text)
        {
            return text.size() * sizeof(wchar_t);
        }

        // Into a window's queue, with the text's size.
        void Append(Utils::BoundedQueue<std::wstring>& queue, std::wstring text)
        {
            const std::size_t bytes = HeldBytes(text);
            queue.Push(std::move(text), bytes);
        }

        std::vector<std::wstring> Texts(const std::vector<ZevWebSock::WsData>& messages)
        {
            std::vector<std::wstring> texts;
            for (const ZevWebSock::WsData& m : messages)
                if (m.IsTextMessage()) texts.push_back(m.GetTextMessage());
            return texts;
        }

        // The host and service of addr with another port.
        ZevNet::HostAddr WithPort(const ZevNet::HostAddr& addr, int port)
        {
            const std::string text = addr.Service().empty() ? addr.Host() : addr.Service() + "://" + addr.Host();
            return ZevNet::HostAddr(text, port);
        }
    }

    // An open reconnection window: its timer and the texts sent meanwhile.
    // Destroying it stops the timer and drops what is still buffered.
    class WsTranspSrv::ReconnState
    {
    public:
        ReconnState(std::uint64_t generation, BridgeClock::Clock::time_point lifeEnd)
            : m_timer(iCore::CurrentMsgThread()), m_generation(generation), m_lifeEnd(lifeEnd)
        {
        }

        iCore::MsgTimerEx m_timer;
        Utils::BoundedQueue<std::wstring> m_buffered{RoadBounds::c_reconnWindow};
        const std::uint64_t m_generation;
        // Whatever starts it again, its time runs out here at the latest.
        const BridgeClock::Clock::time_point m_lifeEnd;
        // Set when the window ended from inside its own timer (timed out, or
        // the client was found back): it no longer buffers, and waits only
        // for its posted close.
        bool m_closed = false;
    };

    WsTranspSrv::WsTranspSrv(ZevLogV2::Log& parent, const ZevWebSock::WebSockSrvOptions& options, const PortSet& ports)
        : m_log(parent, "WsSrv"), m_srv(std::make_unique<ZevWebSock::WebSocketSrv>(*this, options)), m_ports(ports)
    {
    }

    WsTranspSrv::~WsTranspSrv()
    {
        DropBuffered();
        m_reconn.reset();
        // The client's connection writes what it was given, within its close
        // limit; what it could not write goes with what waited for it.
        if (m_sock) m_sock->Close();
        KeepUnsent(TakeUnsent());
    }

    void WsTranspSrv::Notify(const Event& event)
    {
        m_subscribers.NotifyAll(event);
    }

    void WsTranspSrv::NotifyState(bool connected)
    {
        m_connectedTold = connected;
        Notify(EvState{connected});
    }

    Utils::NotificationHandle WsTranspSrv::Subscribe(const Handler& handler)
    {
        return m_subscribers.CreateHandle(handler);
    }

    void WsTranspSrv::WsOnStartListen(ZevWebSock::WebSocketSrv&, const ZevNet::HostAddr& addr)
    {
        ESS_ASSERT(!m_listening);
        m_listening = true;
        m_log.Add(*ZevLogV2::g_info, "Start listening on {}", addr.ToString());
        Notify(EvStartListening{addr});
    }

    void WsTranspSrv::WsOnNewConnection(ZevWebSock::WebSocketSrv&, const ZevWebSock::WebSockHandle& handle)
    {
        if (m_sock)
        {
            // It writes what it is given before it goes; what it cannot
            // write goes ahead to the newer connection, through the window
            // when one is open.
            NotifyUnread(Connected());
            // A connection that already failed waits only for its reset: the
            // new one replaces it without an overlap (and, inside a window,
            // without a disconnection the subscribers must not see).
            if (m_sock->GetState() != ZevWs::WebSocket::sDisconnected)
            {
                m_log.Add(*ZevLogV2::g_warning, "Overlapping connection!");
                NotifyState(false);
            }
            EndSocket(true);
        }
        m_sock = std::make_unique<ZevWebSock::WebSocket>(*this, handle, c_appLimits);
        m_sock->PauseRecv(m_recvPaused);
        ++m_sockGeneration;
        NoteRoom();
    }

    void WsTranspSrv::WsOnConnected(ZevWebSock::WebSocket& sender)
    {
        if (!m_sock)
        {
            m_log.Add(*ZevLogV2::g_warning, "null socket in connected event");
            return;
        }
        ESS_ASSERT(m_sock.get() == &sender);
        ESS_ASSERT(m_sock->GetState() == ZevWs::WebSocket::sConnected);
        if (WindowOpen())
        {
            PutFunctor([this] { Reconnected(); });
            return;
        }
        // What the connection it replaced could not write goes first.
        const std::vector<std::wstring> handOver = TakeHandOver();
        if (!handOver.empty())
        {
            m_log.Add(*ZevLogV2::g_info,
                      "unsent texts and answers of the replaced connection are sent first, count {}",
                      handOver.size());
            for (const std::wstring& text : handOver) m_sock->Send(ZevWebSock::WsData(text));
            if (!m_sock->HasSendRoom()) m_sendFull = true;
        }
        NotifyState(true);
        NoteRoom();
    }

    void WsTranspSrv::WsOnData(ZevWebSock::WebSocket&, const ZevWebSock::WsData& data)
    {
        if (!data.IsTextMessage())
        {
            ZevLogV2::Tracer::Trace(ESS_HERE, true, m_log, *ZevLogV2::g_logTraceOnce, "wrong data-type");
            return;
        }
        Notify(EvData{data.GetTextMessage()});
    }

    void WsTranspSrv::WsOnSendRoom(ZevWebSock::WebSocket& sender)
    {
        if (m_sock.get() == &sender) NoteRoom();
    }

    void WsTranspSrv::WsOnError(ZevWebSock::WebSocket& sender, const ZevWebSock::WsError& error)
    {
        const std::wstring text = L"Client error: " + error.ToString();
        m_log.Add(*ZevLogV2::g_warning, text.c_str());

        // Only the current connection reports: one that is let go is closed
        // first, and delivers nothing more.
        ESS_ASSERT(m_sock.get() == &sender);
        // The reset names the failed connection by its number: a newer
        // connection may be in m_sock (even at the same address) by then.
        const std::uint64_t failed = m_sockGeneration;
        PutFunctor([this, failed] { ResetSocket(failed); });
        std::vector<std::wstring> unsent = TakeUnsent();

        const int interval = CfgReconnIntervalMs(m_log);
        if (interval < 1)
        {
            KeepUnsent(std::move(unsent));
            NotifyUnread(false);
            Notify(EvError{text});
            NotifyState(false);
            NoteRoom();
            return;
        }
        OpenWindow(interval, text);
        KeepUnsent(std::move(unsent));
        // Their answers follow them into the window.
        NotifyUnread(true);
        NoteRoom();
    }

    void WsTranspSrv::OpenWindow(int interval, const std::wstring& text)
    {
        const BridgeClock::Clock::time_point now = BridgeClock::Clock::now();
        // A window open already is started again, with the full interval
        // within its life, and keeps what it holds: only a window that ends
        // drops its texts. (One that ended holds nothing and waits only for
        // its posted close.)
        if (WindowOpen())
        {
            ZevLogV2::Tracer::Trace(ESS_HERE, true, m_log, *ZevLogV2::g_logTraceOnce, "window restarted");
        }
        else
        {
            const auto life = std::chrono::milliseconds(interval) * RoadBounds::c_reconnWindowLifeIntervals;
            m_reconn = std::make_unique<ReconnState>(++m_windowGeneration, now + life);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_reconn->m_lifeEnd - now).count();
        // Replaces the running start, if any.
        m_reconn->m_timer.Start([this, text] { WindowTimeout(text); }, int(std::clamp<long long>(left, 1, interval)),
                                false);
    }

    void WsTranspSrv::ResetSocket(std::uint64_t failed)
    {
        if (!m_sock || m_sockGeneration != failed) return;
        EndSocket(false);
    }

    void WsTranspSrv::EndSocket(bool replaced)
    {
        // Nobody takes what it reads after its reader went: the connection
        // counts it as it goes.
        const bool readerGone = m_readerGoneOf == m_sockGeneration;
        // What it reads as it goes can be answered while the application can
        // still be reached: through an open window, or, when a newer
        // connection replaces one that is up, through the hand-over to it.
        const bool reachable = Connected();
        // Without a window, what it could not write goes to the connection
        // that replaces it, and the answers go behind (Send hands them over
        // meanwhile); both go after what the hand-over holds already.
        const bool handOver = replaced && !WindowOpen();
        const std::size_t handOverAt = m_handOver.size();
        // Out of m_sock first: it takes nothing more, and Connected() no
        // longer counts it.
        const std::unique_ptr<ZevWebSock::WebSocket> going = std::move(m_sock);
        // From here on, what is given waits for the newer connection when it
        // replaces one that was up, or one that such a hand-over waited for
        // already; a connection that failed before has left nothing to it.
        m_sendToHandOver = handOver && (reachable || m_sendToHandOver);
        // It writes what it was given (a write under way ends either way),
        // within the WebSocket's close limit, and reads what the application
        // still sent, even before a reset. Once that goes beyond its receive
        // window, what it read within the window is kept, answerable, until
        // what it leaves unwritten is known; what it reads beyond is handed
        // over as it comes, unanswerable.
        std::optional<std::vector<std::wstring>> withinWindow;
        going->Close(readerGone ? ZevWebSock::WebSocket::BeyondFn()
                                : [&](std::vector<ZevWebSock::WsData> messages) {
                                      if (reachable && !withinWindow)
                                          withinWindow = Texts(messages);
                                      else
                                          HandUnread(Texts(messages), false, {});
                                  });
        std::vector<std::wstring> unsent = Texts(going->TakeUnsent());
        if (handOver)
        {
            HandOver(std::move(unsent), handOverAt);
        }
        else
        {
            KeepUnsent(std::move(unsent));
        }
        if (readerGone) return;
        // Its reports of what it wrote as it ended never reached this side:
        // only now, with what it left in the window or the hand-over, is all
        // that will hold the answers for the application known. Then the
        // rest of what it read: after its failure was handled, or after the
        // take at a newer connection's arrival, and while it ended;
        // answerable while its reading stayed within its receive window.
        if (withinWindow) HandUnread(std::move(*withinWindow), reachable, {});
        HandUnread(Texts(going->TakeUnread()), reachable && !withinWindow, {});
    }

    void WsTranspSrv::HandOver(std::vector<std::wstring> texts, std::size_t at)
    {
        if (texts.empty()) return;
        m_handOver.insert(m_handOver.begin() + std::ptrdiff_t(at), std::make_move_iterator(texts.begin()),
                          std::make_move_iterator(texts.end()));
        m_log.Add(*ZevLogV2::g_info, "unsent texts of a replaced connection wait for the next, count {}, total {}",
                  texts.size(), m_handOver.size());
    }

    std::vector<std::wstring> WsTranspSrv::TakeUnsent()
    {
        // What the connection it replaced left for it (it never connected)
        // is older than anything given to it.
        std::vector<std::wstring> unsent = TakeHandOver();
        if (!m_sock) return unsent;
        for (std::wstring& text : Texts(m_sock->TakeUnsent())) unsent.push_back(std::move(text));
        return unsent;
    }

    std::vector<std::wstring> WsTranspSrv::TakeHandOver()
    {
        // The connection it waited for is up, or has failed.
        m_sendToHandOver = false;
        return std::exchange(m_handOver, {});
    }

    bool WsTranspSrv::ClientBack() const
    {
        return m_sock && m_sock->GetState() == ZevWs::WebSocket::sConnected;
    }

    void WsTranspSrv::WindowTimeout(const std::wstring& text)
    {
        if (!WindowOpen())
        {
            ZevLogV2::Tracer::Trace(ESS_HERE, true, m_log, *ZevLogV2::g_logTraceOnce, "timeout without window");
        }
        // The timer cannot be destroyed from inside its own function: the
        // window is marked closed here and destroyed by a posted close.
        if (m_reconn)
        {
            m_reconn->m_closed = true;
            const std::uint64_t generation = m_reconn->m_generation;
            PutFunctor([this, generation] { CloseWindow(generation); });
        }
        // The client came back and its posted Reconnected has not run yet
        // (the timer's event was already queued): the window ends as a
        // reconnection, whatever the order of the two.
        if (m_reconn && ClientBack())
        {
            m_log.Add(*ZevLogV2::g_info, "reconnected");
            SendBuffered();
            TellConnectedAgain();
            NoteRoom();
            return;
        }
        m_log.Add(*ZevLogV2::g_info, "Reconnection timeout");
        // The window ends here, before the subscribers hear of the loss: from
        // now on Connected() tells the truth (a subscriber that asks in its
        // handler must not report a gone client as connected), nothing more
        // is buffered only to be dropped, and a client that connects before
        // the posted close is announced.
        DropBuffered();
        Notify(EvError{text});
        NotifyState(false);
        NoteRoom();
    }

    void WsTranspSrv::CloseWindow(std::uint64_t generation)
    {
        if (m_reconn && m_reconn->m_generation == generation) m_reconn.reset();
    }

    void WsTranspSrv::Reconnected()
    {
        if (!WindowOpen())
        {
            ZevLogV2::Tracer::Trace(ESS_HERE, true, m_log, *ZevLogV2::g_logTraceOnce, "reconnected without window");
            return;
        }
        // The returned client may have failed again before this step ran:
        // then the window stays open, with its texts, for the next client.
        if (!ClientBack()) return;
        m_log.Add(*ZevLogV2::g_info, "reconnected");
        SendBuffered();
        m_reconn.reset();
        TellConnectedAgain();
        NoteRoom();
    }

    void WsTranspSrv::TellConnectedAgain()
    {
        // A window hides a loss from the subscribers, but not one they heard
        // of before it opened: a connection replaced while it was up, whose
        // newer one failed before it was up.
        if (!m_connectedTold) NotifyState(true);
    }

    void WsTranspSrv::SendBuffered()
    {
        m_reconn->m_buffered.Drain([this](std::wstring text) { m_sock->Send(ZevWebSock::WsData(std::move(text))); });
        if (!m_sock->HasSendRoom()) m_sendFull = true;
    }

    void WsTranspSrv::DropBuffered()
    {
        if (!m_reconn || m_reconn->m_buffered.Empty()) return;
        m_log.Add(*ZevLogV2::g_warning, "Buffered texts are dropped: {}", m_reconn->m_buffered.Size());
        std::vector<std::wstring> dropped;
        m_reconn->m_buffered.Drain([&](std::wstring text) { dropped.push_back(std::move(text)); });
        NameLostAnswers(dropped);
    }

    void WsTranspSrv::Buffer(std::wstring text)
    {
        const std::size_t chars = text.size();
        Append(m_reconn->m_buffered, std::move(text));
        m_log.Add(*ZevLogV2::g_info, "send is buffered, chars {}, total {}", chars, m_reconn->m_buffered.Size());
    }

    void WsTranspSrv::KeepUnsent(std::vector<std::wstring> texts)
    {
        if (texts.empty()) return;
        if (!WindowOpen())
        {
            m_log.Add(*ZevLogV2::g_warning, "Sending in a wrong state, texts dropped: {}", texts.size());
            NameLostAnswers(texts);
            return;
        }
        // They were given to a connection before anything the window holds
        // was sent: they go first.
        std::vector<std::wstring> behind;
        m_reconn->m_buffered.Drain([&](std::wstring t) { behind.push_back(std::move(t)); });
        const std::size_t ahead = texts.size();
        for (std::vector<std::wstring>* part : {&texts, &behind})
            for (std::wstring& t : *part) Append(m_reconn->m_buffered, std::move(t));
        m_log.Add(*ZevLogV2::g_info, "unsent texts are buffered first, count {}, total {}", ahead,
                  m_reconn->m_buffered.Size());
        // Not through Send: a sender that now finds no room waits for EvSendRoom.
        if (!HasSendRoom()) m_sendFull = true;
    }

    void WsTranspSrv::NotifyUnread(bool reachable)
    {
        // Nobody takes what it reads after its reader went: the connection
        // counts it as it goes.
        if (m_readerGoneOf == m_sockGeneration) return;
        HandUnread(Texts(m_sock->TakeUnread()), reachable, m_sock->Unwritten());
    }

    void WsTranspSrv::NameLostAnswers(std::span<const std::wstring> texts) const
    {
        std::vector<std::int64_t> ids;
        for (const std::wstring& text : texts)
            if (const boost::optional<std::int64_t> id = Ws2VirtCh::MsgError::AnsweredId(text)) ids.push_back(*id);
        if (ids.empty()) return;
        m_log.Add(*ZevLogV2::g_warning, "Answers dropped: {}, the sends they answer lost unanswered: {}", ids.size(),
                  fmt::format("{}", fmt::join(ids, ", ")));
    }

    void WsTranspSrv::HandUnread(std::vector<std::wstring> texts, bool reachable, Utils::QueueBounds unwritten)
    {
        if (texts.empty()) return;
        // The answers reach the application behind all that waits for it:
        // the open window or the hand-over to the next connection, and what
        // the connection they came from did not write, which joins them as
        // it goes (while it is up, the answers go through it).
        const Utils::QueueBounds waiting = Waiting();
        const Utils::QueueBounds held{waiting.items + unwritten.items, waiting.bytes + unwritten.bytes};
        const bool answerable = reachable && TakesAnswers(held, texts.size());
        if (reachable && !answerable)
        {
            m_log.Add(*ZevLogV2::g_warning, "Texts waiting for the application: {}, no answers taken for {} more",
                      held.items, texts.size());
        }
        Notify(EvUnread{std::move(texts), answerable});
    }

    Utils::QueueBounds WsTranspSrv::Waiting() const
    {
        Utils::QueueBounds waiting{m_handOver.size(), 0};
        for (const std::wstring& text : m_handOver) waiting.bytes += HeldBytes(text);
        if (WindowOpen())
        {
            waiting.items += m_reconn->m_buffered.Size();
            waiting.bytes += m_reconn->m_buffered.Bytes();
        }
        return waiting;
    }

    bool WsTranspSrv::TakesAnswers(Utils::QueueBounds held, std::size_t count)
    {
        const Utils::QueueBounds fit = RoadBounds::c_handOverWithAnswers;
        return held.items + count <= fit.items && held.bytes + count * RoadBounds::c_answerHeldBytes <= fit.bytes;
    }

    std::vector<std::wstring> WsTranspSrv::TakeUnread()
    {
        if (!m_sock) return {};
        m_readerGoneOf = m_sockGeneration;
        return Texts(m_sock->TakeUnread());
    }

    void WsTranspSrv::Send(std::wstring text)
    {
        if (WindowOpen())
        {
            Buffer(std::move(text));
        }
        else if (m_sendToHandOver)
        {
            // Behind what the replaced connection could not write.
            m_handOver.push_back(std::move(text));
        }
        else if (!Connected())
        {
            m_log.Add(*ZevLogV2::g_warning, "Sending in a wrong state");
            NameLostAnswers(std::span(&text, 1));
            return;
        }
        else
        {
            m_sock->Send(ZevWebSock::WsData(std::move(text)));
        }
        if (!HasSendRoom()) m_sendFull = true;
    }

    bool WsTranspSrv::WindowOpen() const
    {
        return m_reconn && !m_reconn->m_closed;
    }

    bool WsTranspSrv::Connected() const
    {
        return WindowOpen() || ClientBack();
    }

    bool WsTranspSrv::HasSendRoom() const
    {
        if (WindowOpen()) return m_reconn->m_buffered.HasRoom();
        // A sender holds what it has until the connection that the hand-over
        // waits for is up (or fails, and a window opens or nothing waits).
        if (m_sendToHandOver) return false;
        // Without a client a text is dropped at once: nothing to wait for.
        return !ClientBack() || m_sock->HasSendRoom();
    }

    void WsTranspSrv::NoteRoom()
    {
        if (!HasSendRoom())
        {
            m_sendFull = true;
            return;
        }
        if (!std::exchange(m_sendFull, false)) return;
        Notify(EvSendRoom{});
    }

    void WsTranspSrv::PauseRecv(bool paused)
    {
        m_recvPaused = paused;
        if (m_sock) m_sock->PauseRecv(paused);
    }

    void WsTranspSrv::WsOnServerError(ZevWebSock::WebSocketSrv&, const ZevWebSock::WsError& error)
    {
        const std::wstring text = L"Server error: " + error.ToString();
        m_log.Add(*ZevLogV2::g_warning, text.c_str());
        if (m_ports.m_ports.empty() || m_listening)
        {
            Notify(EvError{text});
            return;
        }
        PutFunctor([this] { RestartOnNextPort(); });
    }

    void WsTranspSrv::RestartOnNextPort()
    {
        ZevWebSock::WebSockSrvOptions options = m_srv->Options();
        options.m_addr = WithPort(options.m_addr, m_ports.First());
        m_ports = m_ports.WithoutFirst();
        std::unique_ptr<ZevWebSock::WebSocketSrv> old = std::move(m_srv);
        m_srv = std::make_unique<ZevWebSock::WebSocketSrv>(*this, options);
    }
}
