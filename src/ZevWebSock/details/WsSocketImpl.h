#pragma once
// ZevWebSock::details::WsSocketImpl: the I/O side of one WebSocket
// connection, a Boost.Beast stream over plain TCP (no TLS, no compression).
// It exists only on "AsioIo": made there by its owner side
// (ZevWebSock::WebSocket) while the owner waits, driven there by the calls
// the owner posts through its IWsSocket reference, and deleted there while
// the owner waits. Its events go to the owner's message thread through
// m_callback, in order. Every completion handler is guarded, so none runs
// once the object is gone.
//
// Reading: one whole message at a time into a reused buffer; a message above
// the stream's limit is refused from its frame header on, before its payload
// is buffered. The messages it reported and the owner has not Consumed yet are
// kept (shared, not copied), within WebSockLimits::recvWindow: the next read
// starts only below it, otherwise the loop waits for Consumed; an accepted
// connection's idle time-out is off while the loop waits (the peer is not idle
// then, this side is). An owner that goes takes them back (TakeUnread), and
// reading stops there: a read already under way brings at most one more
// message, kept unreported for the owner's next take. Sending: one write in
// flight, the messages behind it within WebSockLimits::sendQueue; the next one
// is refused with SendQueueLimitReachedError and the waiting ones are still
// written. Written messages are reported every c_writtenReport messages,
// whenever nothing is left to write, and ahead of a write's failure, so that
// the owner's count of what is unwritten stays exact.
//
// Ending. Once the owner goes (Close), or the read fails (the peer ended its
// side, or the connection failed), the connection writes every message it was
// given, then ends its sending side (TCP FIN after the last message); a peer
// that reads gets every message and then the end of the stream. (The read that
// meets the peer's end is held back by the stream's TCP layer until the
// sending has ended: a WebSocket stream whose read failed writes nothing
// more.) While the owner goes, it reads on until the peer ends the connection
// too, so that the peer's writes meanwhile do not fail; what it reads then is
// kept unreported for the owner's take, within WebSockLimits::recvWindow.
// Beyond it, an owner that waits with a place for them (Close's `beyond`)
// takes what is kept, a window's worth at a time: its wait ends with them,
// and the reading waits for its next Close; otherwise what goes beyond is
// dropped and counted. Then the owner's wait ends. The whole end is bounded by
// WsTimeouts::m_close from its start, whatever the peer does: then both sides
// are shut down, with warnings that count the messages left unwritten and the
// bytes left unread. From then on nothing is taken from the socket, and
// nothing read reaches the owner: the read under way then either completes
// its message from what it took before (its message reaches nobody: dropped,
// and counted with the messages at the deletion, below) or fails. Each
// message or byte is counted once: the bytes left unread are what waits in
// the socket and the part read so far of a message that is not read whole,
// not what the stream already took from the socket ahead of them; they are
// counted once the read under way has completed. The owner's wait ends once
// that read and a write still in flight have completed: the write went
// whole, or it failed as any write can. No closing handshake is made (no
// close frame from this side).
// Once a write fails, nothing more is written, and the reading goes on (the
// stream's TCP layer holds the failure from the stream, which would end its
// reading with it): what the peer sent before, even before a reset, is still
// read. A write that failed delivered no whole message: its message, the
// messages behind it, and those given after the sending has ended, however it
// ended, are kept for the owner (TakeUnsent, which hands nothing over while a
// write is still in flight), in that order, as are the messages read and never
// reported (TakeUnread): the owner may take them after its wait, before it
// deletes this object (which closes the socket); what it left is dropped then,
// with a warning that counts it. A connection that never opened, or has ended
// both ways, ends the owner's wait at once.

#include "AsioUtils/IoContextHost.h"
#include "Utils/AliveCallback.h"
#include "Utils/CrossThreadRef.h"
#include "Utils/BoundedQueue.h"
#include "Utils/ThreadSyncEvent.h"
#include "ZevWebSock/WebSockLimits.h"
#include "ZevWebSock/WebSockOptions.h"
#include "ZevWebSock/details/WebSockLog.h"
#include "ZevWebSock/details/WsBeastAddress.h"
#include "ZevWebSock/details/WsEvent.h"
#include "ZevWebSock/details/WsTimeouts.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <optional>

namespace ZevWebSock
{
    namespace details
    {
        class WsSocketImpl : public IWsSocket
        {
        public:
            // How often each side reports; each below its window, so that
            // a side that waits always hears back.
            static Utils::QueueBounds ConsumedReport(const WebSockLimits& limits)
            {
                return {limits.recvWindow.items / 4, limits.recvWindow.bytes / 4};
            }
            static constexpr std::size_t c_writtenReport = 16;

            // Both forms: fatal "m_callback" for an event reference that is
            // empty or whose host is gone.
            // The client form: starts connecting.
            WsSocketImpl(AsioUtils::IoContextRef& context, const WebSockOptions& options, const WebSockLimits& limits,
                         const WsEvRef& callback);
            // The server-side form: starts the server half of the handshake
            // on an accepted socket.
            WsSocketImpl(AsioUtils::IoContextRef& context, boost::asio::ip::tcp::socket socket,
                         const WebSockLimits& limits, const WsEvRef& callback);
            ~WsSocketImpl() override;

            WsSocketImpl(const WsSocketImpl&) = delete;
            WsSocketImpl& operator=(const WsSocketImpl&) = delete;

            void Send(const WsData& data) override;
            void Consumed(std::size_t messages) override;
            void TakeUnread(const MessagesRef& unread, const ReadyRef& ready) override;
            void TakeUnsent(const MessagesRef& unsent, const ReadyRef& ready) override;
            void Close(const ReadyRef& closed, const MessagesRef& beyond) override;

            // The owner's reference to this object's IWsSocket.
            IWsSocketRef MakeRef();

        private:
            struct SendArgs;
            // What the close's time limit left unread.
            struct LeftUnread
            {
                std::size_t partRead;           // of the message under way
                std::size_t inSocket;
            };

            void OnConnect(const ConnectResult& result);
            void OnAccept(const boost::system::error_code& code);
            // The opening handshake is made: from now on the peer's end is
            // held back while this side still writes (WsTcpLayer).
            void Opened();
            // A read met the peer's end: reported as the read's failure.
            void OnPeerEnded();
            void StartRead();
            void OnRead(const boost::system::error_code& code, std::size_t bytes);
            // A message read: reported to the owner, or, once the owner took
            // its unread back or while it goes, kept unreported for its take
            // (beyond the window, see Ending).
            void Keep(const WsData& message);
            // Starts the next read, or parks the loop while the window is full
            // or the unread messages were taken (not while ending: what comes
            // then is kept for the owner's take within the window, beyond it
            // handed to the owner that waits for it, or dropped), and while
            // the owner takes what went beyond the window. None once the
            // reading has ended (the close's time limit).
            void ReadOn();
            // An accepted connection's time-outs, the idle one on or off.
            void SetServerTimeouts(bool idle);
            // Behind the write in flight: fatal "m_inSending" without one.
            void Queue(const WsData& data);
            // Into the send queue, within WebSockLimits::sendQueue; beyond
            // it the message is refused with SendQueueLimitReachedError.
            void Admit(const WsData& data);
            // Fatal "!m_inSending" while a write is in flight.
            void Write(const WsData& data);
            void OnWrite(const boost::system::error_code& code, std::size_t bytes, const SendArgs& args);
            // Starts the end (once): the sending side ends once nothing is
            // left to write, and the close's time limit runs.
            void StartEnding();
            // While ending: ends the sending side once nothing is left to write.
            void CloseWhenWritten();
            // Nothing more is written; the messages still to write stay.
            void EndSending();
            void OnCloseLimit();
            // Logs the bytes the close's time limit left unread, once (none
            // before the limit): the part of the message under way then
            // counts unless that message was read whole.
            void CountLeftUnread(bool messageReadWhole);
            // Both ways have ended, and no read or write is under way any more.
            bool Ended() const;
            // Ends the owner's wait once Ended().
            void FinishIfEnded();
            // Ends the owner's wait (if it waits) and the close's time limit.
            void EndClose();
            // Ends the owner's wait in Close, if it waits.
            void ReadyOwner();
            // The messages written since the last report, if any.
            void ReportWritten();
            void ReportError(const boost::system::error_code& code, const std::wstring& context);
            void Report(const WsEvent& event);

            template<class... Args, class TFn>
            boost::function<void(Args...)> Guard(TFn fn)
            {
                return m_alive->Make(boost::function<void(Args...)>(std::move(fn)));
            }

            WebSockLog m_log;
            AsioUtils::IoContextRef& m_context;
            WsEvRef m_callback;
            WsStream m_stream;
            std::unique_ptr<Utils::IVirtualDestroy> m_connector;
            bool m_connectCallbackSeen = false;
            const boost::shared_ptr<boost::beast::flat_buffer> m_readBuffer;
            const WebSockLimits m_limits;
            // Behind the write in flight; once the sending has ended, what was
            // never written, kept for the owner (behind the message of a
            // write that failed).
            Utils::BoundedQueue<WsData> m_sendQueue;
            std::optional<WsData> m_failedWrite;
            bool m_inSending = false;
            std::size_t m_written = 0;          // written, not yet reported
            std::size_t m_writtenBytes = 0;
            Utils::BoundedQueue<WsData> m_unconsumed;   // reported, not yet taken by the owner
            bool m_unreadTaken = false;
            std::size_t m_unreported = 0;       // kept in m_unconsumed, never reported
            std::size_t m_readDropped = 0;      // read while ending, beyond the window or after its limit
            bool m_readParked = false;
            bool m_reading = false;             // a read is under way
            // Counted once the read under way at the close's time limit has completed.
            std::optional<LeftUnread> m_leftUnread;
            bool m_handingOver = false;         // reading waits for the owner's next Close
            // An accepted connection's time-outs, taken at its making; none
            // for a connection made here (its connector sets its own).
            const std::optional<WsTimeouts> m_serverTimeouts;
            bool m_opened = false;              // the opening handshake was made
            bool m_ending = false;              // see "Ending" above
            bool m_sendEnded = false;
            bool m_readEnded = false;
            bool m_peerEndReported = false;
            ReadyRef m_closed;                  // the owner's wait, while it goes
            MessagesRef m_beyond;               // where it takes what goes beyond the window, if it does
            boost::asio::steady_timer m_closeTimer;
            Utils::AliveCallback<Utils::details::ThreadSafe> m_alive;
            Utils::CtRefImpl::CrossThreadRefHostEx<true> m_host;
        };
    }
}
