/*
 * Runs the owner's half of a connection: calls go to the I/O object on "AsioIo" through m_socket,
 * and its events come back through the reference made by m_host into OnEvent. OnEvent settles
 * write counts, drops an event, holds it or passes it to Dispatch, which moves m_state and calls
 * the owner. m_host also marks whether the connection is open for events: CloseIo resets it, and
 * several methods test it. Calls that need an answer block in WaitForIo, so they must not run on
 * the I/O thread itself.
 */
#include "ZevWebSock/WebSocket.h"

#include "ZevWebSock/details/WsSocketImpl.h"
#include "iCore/CrossThreadRef.h"

#include <boost/make_shared.hpp>

#include <algorithm>

namespace ZevWebSock
{
    namespace
    {
        // What the creation on "AsioIo" hands back: the deletion guard and
        // the reference to the new I/O side (both empty without one).
        struct Created
        {
            std::unique_ptr<Utils::IVirtualDestroy> m_guard;
            details::IWsSocketRef m_socket{false};
        };

        // Runs on the I/O thread, inside ExecSync. From DeleteSync on, the guard owns impl, and
        // resetting the guard deletes it.
        Created Adopt(AsioUtils::IoContextRef& context, details::WsSocketImpl* impl)
        {
            Created created;
            created.m_socket = impl->MakeRef();
            created.m_guard = AsioUtils::DeleteSync(context, impl);
            return created;
        }
    }

    // The part common to both public constructors; m_socket stays an empty reference until they
    // fill it. Once this returns, the object counts as constructed, so a throw later in a public
    // constructor runs the destructor.
    WebSocket::WebSocket(IWebSockEvents& events, const WebSockLimits& limits, const char* logName)
        : iCore::MsgObject(OwnedByCreator),
          m_log(logName, true),
          m_limits(limits),
          m_io(new IoHolder{AsioUtils::GetIoContextRef(), nullptr}),
          m_events(events),
          m_host(std::make_unique<Utils::CtRefImpl::CrossThreadRefHostEx<true>>(*this))
    {
    }

    WebSocket::WebSocket(IWebSockEvents& events, const WebSockOptions& options, const WebSockLimits& limits)
        : WebSocket(events, limits, "WsSck")
    {
        const details::WsEvRef callback = MakeEventRef();
        AsioUtils::IoContextRef& context = m_io->m_context;
        // The lambda borrows locals by reference; that holds because ExecSync hands back its
        // result, so the lambda has finished before they go.
        Created created = AsioUtils::ExecSync(context, [&] {
            return Adopt(context, new details::WsSocketImpl(context, options, m_limits, callback));
        });
        m_io->m_guard = std::move(created.m_guard);
        m_io->m_socket = created.m_socket;
    }

    WebSocket::WebSocket(IWebSockEvents& events, const WebSockHandle& handle, const WebSockLimits& limits)
        : WebSocket(events, limits, "WsSckSrv")
    {
        const details::WsEvRef callback = MakeEventRef();
        AsioUtils::IoContextRef& context = m_io->m_context;
        Created created = AsioUtils::ExecSync(context, [&] {
            // The getter has to be called here, on the I/O thread. An empty result leaves the
            // guard empty too, which is how the owner's thread recognises the failure below.
            boost::optional<boost::asio::ip::tcp::socket> socket = handle.Getter()();
            if (!socket)
            {
                return Created();
            }
            return Adopt(context, new details::WsSocketImpl(context, std::move(*socket), m_limits, callback));
        });
        m_io->m_guard = std::move(created.m_guard);
        m_io->m_socket = created.m_socket;
        if (!m_io->m_guard)
        {
            // Posted, so the owner hears of it only after the constructor has returned. Going
            // through OnEvent moves m_state from sInitial to sDisconnected, as for other errors.
            PutFunctor([this] {
                OnEvent(details::Events::Error{WsError(WsErrorType::CannotCreateServerSocketError,
                                                       L"Server socket cannot be created because of empty handler")});
            });
        }
    }

    WebSocket::~WebSocket()
    {
        // m_held may also contain events queued behind messages, so only the RecvData entries
        // count as unread.
        const auto unread = std::count_if(m_held.begin(), m_held.end(), [](const details::WsEvent& e) {
            return std::holds_alternative<details::Events::RecvData>(e);
        });
        if (unread > 0) m_log(*ZevLogV2::g_warning, "Received messages dropped unread: {}", unread);
        CloseIo();
        m_addresses.reset();
        // The reference goes before the guard deletes what it refers to; m_io goes last because it
        // holds the context the guard was made with.
        m_io->m_socket = details::IWsSocketRef(false);
        m_io->m_guard.reset();
        m_io.reset();
    }

    void WebSocket::Close(const BeyondFn& beyond)
    {
        m_thread.Assert();
        CloseIo(beyond);
    }

    // m_host doubles as the once-only mark: the destructor's call after a Close returns at once.
    // Without `beyond` a single wait is enough. With it, each round passes a new vector and the
    // loop ends on an empty one: three filled rounds mean three calls of `beyond` and a fourth
    // round that ends it. `beyond` must not destroy this connection, as the loop goes on using
    // m_io.
    void WebSocket::CloseIo(const BeyondFn& beyond)
    {
        if (!m_host) return;
        // Nothing is delivered from here on: events posted meanwhile are dropped.
        m_host.reset();
        // The I/O side bounds the whole end (WsTimeouts::m_close); each wait
        // ends at the end, or early with what went beyond the window.
        for (;;)
        {
            const details::MessagesRef taken = beyond ? boost::make_shared<std::vector<WsData>>() : nullptr;
            WaitForIo([&](const details::ReadyRef& ready) {
                return m_io->m_socket.AsyncCall(&details::IWsSocket::Close, ready, taken);
            });
            if (!taken || taken->empty()) return;
            // Undelivered clears m_consumed, so only the first batch is trimmed by it and later
            // ones pass whole.
            beyond(Undelivered(std::move(*taken)));
        }
    }

    // `call` returns true only if the I/O side took the event and will make it ready: the wait has
    // no time limit, so an event that is never made ready blocks the owner's thread for good.
    void WebSocket::WaitForIo(const std::function<bool(const details::ReadyRef&)>& call)
    {
        const auto ready = boost::make_shared<Utils::ThreadSyncEvent>(false);
        if (call(ready))
        {
            ready->Wait(Utils::ThreadSyncEvent::Infinite);
            return;
        }
        // An event is made ready before it goes.
        ready->Ready();
    }

    std::vector<WsData> WebSocket::TakeBack(details::TakeBackCall take)
    {
        // Filled on the I/O thread and read here only after the wait, so it needs no lock. Without
        // an I/O side it stays empty.
        const auto messages = boost::make_shared<std::vector<WsData>>();
        WaitForIo([&](const details::ReadyRef& ready) { return m_io->m_socket.AsyncCall(take, messages, ready); });
        return std::move(*messages);
    }

    std::vector<WsData> WebSocket::TakeUnread()
    {
        m_thread.Assert();
        return Undelivered(TakeBack(&details::IWsSocket::TakeUnread));
    }

    // The I/O side counts as unread whatever it was not told was consumed. With m_consumed at 3
    // and 5 messages handed back, the first 3 have reached the owner already and are cut, so 2
    // remain. The RecvData entries in m_held are among those handed back, so they are erased, not
    // appended; other held events stay.
    std::vector<WsData> WebSocket::Undelivered(std::vector<WsData> unread)
    {
        m_unreadTaken = true;
        // The first of them were delivered; the I/O side was not told yet.
        unread.erase(unread.begin(), unread.begin() + std::ptrdiff_t(std::min(m_consumed, unread.size())));
        m_consumed = 0;
        m_consumedBytes = 0;
        std::erase_if(m_held, [](const details::WsEvent& e) {
            return std::holds_alternative<details::Events::RecvData>(e);
        });
        return unread;
    }

    std::vector<WsData> WebSocket::TakeUnsent()
    {
        m_thread.Assert();
        std::vector<WsData> unsent = TakeBack(&details::IWsSocket::TakeUnsent);
        // After a Close nothing is written any more, and the reports of what
        // went whole as it ended were dropped with its events: what it does
        // not hand back now was written.
        if (!m_host)
        {
            m_unsent = 0;
            m_unsentBytes = 0;
            return unsent;
        }
        // The owner holds them again: they are no longer this connection's
        // to write.
        for (const WsData& message : unsent)
        {
            // The counts are unsigned, so each subtraction stops at zero: 100 counted bytes less a
            // message of 120 gives 0 instead of wrapping to a huge number.
            m_unsent -= std::min<std::size_t>(m_unsent, 1);
            m_unsentBytes -= std::min(m_unsentBytes, message.HeldSize());
        }
        return unsent;
    }

    // The callback keeps a plain `this`; resetting m_host, which CloseIo does first, is what stops
    // it from being called on a dead object.
    details::WsEvRef WebSocket::MakeEventRef()
    {
        return m_host->MakeRef(details::WsEvCallback([this](const details::WsEvent& e) { OnEvent(e); }));
    }

    void WebSocket::Send(const WsData& data)
    {
        m_thread.Assert();
        if (m_state == sConnected && m_io->m_socket.AsyncCall(&details::IWsSocket::Send, data))
        {
            // Counted only once the I/O side took the message, so a refused one leaves the counts
            // alone. The matching Written arrives as a later message on this thread and cannot
            // come before the count.
            m_unsent += 1;
            m_unsentBytes += data.HeldSize();
            // The message that uses up the room already makes the report due: with a bound of 64,
            // the 64th unwritten message sets m_sendFull, whether or not the owner asks
            // HasSendRoom().
            if (!HasSendRoom()) m_sendFull = true;
            return;
        }
        // Posted, so that the owner is not called back from inside its own Send.
        PutFunctor([this] {
            m_events.WsOnError(*this, WsError(WsErrorType::CannotSendInTheStateError,
                                              L"Send to socket that is not in Connected state"));
        });
    }

    // Both bounds must have room left. With the defaults, a single message of 9 MiB closes the
    // room just as 64 small ones do.
    bool WebSocket::HasSendRoom() const
    {
        const Utils::QueueBounds unwritten = Unwritten();
        return unwritten.items < m_limits.sendRoom.items && unwritten.bytes < m_limits.sendRoom.bytes;
    }

    Utils::QueueBounds WebSocket::Unwritten() const
    {
        m_thread.Assert();
        return {m_unsent, m_unsentBytes};
    }

    void WebSocket::PauseRecv(bool paused)
    {
        m_thread.Assert();
        m_recvPaused = paused;
        // m_deliveryPosted keeps at most one delivery pending, however often the owner pauses and
        // resumes; DeliverHeld checks the pause again when it runs.
        if (paused || m_held.empty() || m_deliveryPosted) return;
        // Never from inside the owner's own call: the held events go from a
        // message of their own.
        m_deliveryPosted = true;
        PutFunctor([this] {
            m_deliveryPosted = false;
            DeliverHeld();
        });
    }

    void WebSocket::DeliverHeld()
    {
        const std::weak_ptr<bool> alive = m_alive;
        // Tested anew for each event, since the owner may pause, close or take the unread messages
        // from inside the callback.
        while (m_host && !m_recvPaused && !m_held.empty())
        {
            // Moved out and popped before the call, because the owner may change m_held meanwhile,
            // as TakeUnread does.
            const details::WsEvent event = std::move(m_held.front());
            m_held.pop_front();
            Dispatch(event);
            if (alive.expired()) return;
        }
    }

    void WebSocket::OnEvent(const details::WsEvent& event)
    {
        // Closed: the one event not posted through the host (a handle
        // without a socket) goes too.
        if (!m_host) return;
        // Handled ahead of the held queue, so an owner that has paused receiving still learns of
        // room to send.
        if (const auto* written = std::get_if<details::Events::Written>(&event))
        {
            OnWritten(*written);
            return;
        }
        // A failure is not held behind received messages: nothing may be
        // written any more, so room to take them may never come back.
        if (std::holds_alternative<details::Events::Error>(event))
        {
            // The held messages stay in m_held and can still be delivered after the error, once
            // the owner resumes.
            Dispatch(event);
            return;
        }
        const bool data = std::holds_alternative<details::Events::RecvData>(event);
        // Taken back already, with the others not yet delivered.
        if (data && m_unreadTaken) return;
        // Events keep their order behind held messages.
        if (!m_held.empty() || (data && m_recvPaused))
        {
            m_held.push_back(event);
            return;
        }
        Dispatch(event);
    }

    void WebSocket::OnWritten(const details::Events::Written& written)
    {
        m_unsent -= std::min(m_unsent, written.m_messages);
        m_unsentBytes -= std::min(m_unsentBytes, written.m_bytes);
        // Reports once per shortage. With a bound of 64 and 65 unwritten, a report of 1 leaves 64,
        // still no room; the next leaves 63 and calls the owner. The flag is cleared before that
        // call, as the owner may send inside it and fill the room again.
        if (!m_sendFull || !HasSendRoom()) return;
        m_sendFull = false;
        m_events.WsOnSendRoom(*this);
    }

    void WebSocket::CountConsumed(const details::WsEvent& event)
    {
        m_consumed += 1;
        m_consumedBytes += std::get<details::Events::RecvData>(event).m_data.HeldSize();
        // Reaching either figure is enough to report, so a few large messages are not kept back
        // until the message count is met.
        const Utils::QueueBounds report = details::WsSocketImpl::ConsumedReport(m_limits);
        if (m_consumed < report.items && m_consumedBytes < report.bytes)
        {
            return;
        }
        m_io->m_socket.AsyncCall(&details::IWsSocket::Consumed, m_consumed);
        // Starts again from zero, because Undelivered must cut only messages the I/O side was not
        // told about.
        m_consumed = 0;
        m_consumedBytes = 0;
    }

    void WebSocket::Dispatch(const details::WsEvent& event)
    {
        if (const auto* error = std::get_if<details::Events::Error>(&event))
        {
            if (m_state == sDisconnected)
            {
                m_log(*ZevLogV2::g_warning, L"Error in disconnected state: {}", error->m_error.ToString());
                return;
            }
            m_state = sDisconnected;
            m_events.WsOnError(*this, error->m_error);
        }
        else if (const auto* recv = std::get_if<details::Events::RecvData>(&event))
        {
            // Counted before the owner's call: a TakeUnread made inside WsOnData must not hand
            // over this same message again, and the owner may destroy the connection there.
            CountConsumed(event);
            m_events.WsOnData(*this, recv->m_data);
        }
        else
        {
            if (m_state == sConnected)
            {
                m_log(*ZevLogV2::g_warning, "Connected event in connected state");
                return;
            }
            // Addresses and state are set before the call, so the owner can read them and Send
            // from inside WsOnConnected.
            m_addresses = std::get<details::Events::Connected>(event).m_addr;
            m_state = sConnected;
            m_events.WsOnConnected(*this);
        }
    }
}
