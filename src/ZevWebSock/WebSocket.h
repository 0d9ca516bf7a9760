#pragma once
// ZevWebSock::WebSocket: one WebSocket connection as its owner sees it, on
// the owner's message thread (never "AsioIo"). Two forms:
//  - the client, made from WebSockOptions: it resolves, connects and runs
//    the opening handshake;
//  - the server side, made from the WebSockHandle of a server's
//    WsOnNewConnection (inside that call): it answers the handshake on the
//    accepted connection.
// The constructors create the I/O side on "AsioIo" while they wait. The
// destructor first has an open connection write every message handed to
// Send, while it waits, bounded by details::WsTimeouts::m_close (1 s)
// whatever the peer does (a warning counts what stayed unwritten); then it
// deletes the I/O side there. No closing handshake is made: the peer reads
// the end of the TCP stream after the last message (details::WsSocketImpl).
// A peer that ends its side gets, the same way and within the same limit,
// every message handed over until then, then the end; the I/O side writes
// nothing after that end (TakeUnsent below). Undelivered events are dropped
// (received messages held while paused are counted in a warning), unless the
// owner takes them back first:
//  - TakeUnread(): every message read from the peer and not yet delivered
//    (held while paused, or still on its way to this thread), in order;
//    after it, the connection delivers nothing more, and reads at most the
//    one message a read under way brings, which the next TakeUnread hands
//    over.
//  - TakeUnsent(): once the connection can no longer write (its sending
//    ended: a write failed, the peer ended its side and what came before
//    was written, or Close ended it) and no write is in flight any more,
//    every message handed to Send that it never wrote, in order (before
//    that, nothing): the message of a write that failed (which
//    delivered no whole message; a write still in flight at the close limit
//    fails unless it went whole) and those queued behind it, then those
//    handed over after the end, before this side heard of it. A write's
//    failure does not end the reading: what the peer sent before it, even
//    before a reset, is read.
// Both wait for the I/O side, as the constructors do.
//  - Close(beyond): ends the connection as its destruction would (it writes
//    what it was given, within the close limit, while the owner waits) and
//    delivers nothing more; the destruction then waits no more. Taken after
//    it, TakeUnsent also hands back what a write that failed meanwhile left,
//    and TakeUnread what the peer sent meanwhile, within
//    WebSockLimits::recvWindow. What the peer sent beyond the window goes to
//    `beyond`, called on the owner's thread while Close waits, a window's
//    worth at a time, in order (the first time with what was unread before,
//    when no take came first; TakeUnread then hands over the rest); without
//    `beyond` it is dropped and counted. The reading waits while `beyond`
//    runs, and the close limit still bounds the whole end: what is not read
//    by then is dropped and counted, never handed over. After Close only
//    the two takes, Unwritten, GetState and GetAddrInfo are called.
// Events reach the owner (IWebSockEvents) as messages on its thread, never
// before the constructor has returned. Every public method checks that it
// runs on that thread (fatal "Current()" elsewhere).
//
// States: sInitial (0) connecting or accepting, sConnected (1),
// sDisconnected (2). An error in state 0 or 1 moves to 2 and is reported
// once; later errors are only logged. Nothing reconnects. Send while not
// connected reports CannotSendInTheStateError straight to the owner, without
// a state change.
//
// Flow control, so that neither side of a busy connection grows without
// bound:
//  - Sending: HasSendRoom() is false while the messages handed to Send and
//    not yet written reach WebSockLimits::sendRoom (in messages, or in bytes,
//    WsData::HeldSize). An owner that sends only while there is room never
//    meets the I/O side's queue limit (WebSockLimits::sendQueue);
//    WsOnSendRoom follows once room is back after HasSendRoom() was false.
//    Sending without room still queues, up to that limit, which refuses the
//    next with SendQueueLimitReachedError. Unwritten() counts what is handed
//    to Send and neither written nor handed back by TakeUnsent. (What a
//    Close writes as it ends is no longer reported: until the take after
//    it, Unwritten() still counts that; from the take on, nothing.)
//  - Receiving: the I/O side reads the next message only while the messages
//    it read and the owner has not taken yet are below
//    WebSockLimits::recvWindow (plus the one message that passes its bytes).
//    PauseRecv(true) stops WsOnData at once: what still comes is held here,
//    in order, together with the events behind it (not an error: a failure
//    reaches the owner at once, since room to take the held messages may
//    never come back), and the I/O side soon stops reading, so the peer is
//    made to wait by TCP.
//    PauseRecv(false) delivers what was held, in order, from a message posted
//    to the owner's thread, then goes on. So what the connection took from
//    the peer and the owner has not seen is bounded by the receive window.

#include "AsioUtils/IoContextHost.h"
#include "Utils/CrossThreadRef.h"
#include "Utils/ThreadContextChecker.h"
#include "ZevWebSock/IWebSockEvents.h"
#include "ZevWebSock/SockAddrInfo.h"
#include "ZevWebSock/WebSockHandle.h"
#include "ZevWebSock/WebSockLimits.h"
#include "ZevWebSock/WebSockOptions.h"
#include "ZevWebSock/details/WebSockLog.h"
#include "ZevWebSock/details/WsEvent.h"
#include "iCore/MsgObject.h"

#include <boost/optional.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace ZevWebSock
{
    class WebSocket : public iCore::MsgObject
    {
    public:
        enum State
        {
            sInitial = 0,
            sConnected = 1,
            sDisconnected = 2,
        };

        WebSocket(IWebSockEvents& events, const WebSockOptions& options, const WebSockLimits& limits = {});
        WebSocket(IWebSockEvents& events, const WebSockHandle& handle, const WebSockLimits& limits = {});
        ~WebSocket() override;

        // What a Close reads beyond the receive window, a window's worth at a time.
        using BeyondFn = std::function<void(std::vector<WsData>)>;

        void Close(const BeyondFn& beyond = {});
        void Send(const WsData& data);
        bool HasSendRoom() const;
        Utils::QueueBounds Unwritten() const;
        void PauseRecv(bool paused);
        std::vector<WsData> TakeUnread();
        std::vector<WsData> TakeUnsent();
        int GetState() const
        {
            m_thread.Assert();
            return m_state;
        }
        const boost::optional<SockAddrInfo>& GetAddrInfo() const
        {
            m_thread.Assert();
            return m_addresses;
        }

    private:
        struct IoHolder
        {
            AsioUtils::IoContextRef m_context;
            std::unique_ptr<Utils::IVirtualDestroy> m_guard;
            details::IWsSocketRef m_socket{false};
        };

        WebSocket(IWebSockEvents& events, const WebSockLimits& limits, const char* logName);
        details::WsEvRef MakeEventRef();
        // Close, also from the destructor: once, and without a thread check.
        void CloseIo(const BeyondFn& beyond = {});
        // Calls the I/O side through `call` (false without an I/O side) and
        // waits until it has made the event ready.
        void WaitForIo(const std::function<bool(const details::ReadyRef&)>& call);
        // The messages the I/O side hands back through `take`.
        std::vector<WsData> TakeBack(details::TakeBackCall take);
        // Messages the I/O side handed back as unread, without those already
        // delivered, once nothing received is delivered any more.
        std::vector<WsData> Undelivered(std::vector<WsData> unread);
        void OnEvent(const details::WsEvent& event);
        // Hands one event to the owner; the last thing it does.
        void Dispatch(const details::WsEvent& event);
        void OnWritten(const details::Events::Written& written);
        // Counts a received message as taken by the owner, and tells the I/O
        // side in batches.
        void CountConsumed(const details::WsEvent& event);
        void DeliverHeld();

        Utils::ThreadContextChecker m_thread{false};
        details::WebSockLog m_log;
        const WebSockLimits m_limits;
        std::unique_ptr<IoHolder> m_io;
        boost::optional<SockAddrInfo> m_addresses;
        int m_state = sInitial;
        IWebSockEvents& m_events;
        std::size_t m_unsent = 0;
        std::size_t m_unsentBytes = 0;
        bool m_sendFull = false;                // room ran out; WsOnSendRoom is owed
        bool m_recvPaused = false;
        bool m_deliveryPosted = false;
        bool m_unreadTaken = false;             // nothing received is delivered any more
        std::deque<details::WsEvent> m_held;    // events kept while paused, in order
        std::size_t m_consumed = 0;             // taken but not yet reported to the I/O side
        std::size_t m_consumedBytes = 0;
        // Expires with the object: a delivery loop checks it after each call
        // to the owner, who may have destroyed this connection meanwhile.
        std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
        std::unique_ptr<Utils::CtRefImpl::CrossThreadRefHostEx<true>> m_host;
    };
}
