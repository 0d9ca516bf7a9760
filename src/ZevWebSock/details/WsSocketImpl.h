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
// is buffered. The next read starts only while the messages it reported and
// the owner has not Consumed yet are within WebSockLimits::recvWindow;
// otherwise the loop waits for Consumed; an accepted connection's idle
// time-out is off while the loop waits (the peer is not idle then, this
// side is). Sending: one write in flight, the
// messages behind it within WebSockLimits::sendQueue; the next one is
// refused with SendQueueLimitReachedError and the waiting ones are still
// written. Written messages are reported every c_writtenReport messages and
// whenever nothing is left to write.
//
// Closing (Close, when the owner goes): an open connection first writes
// every message it was given, then ends its sending side (TCP FIN after the
// last message) and reads on, dropping what comes, until the peer ends the
// connection too; then the owner's wait ends and the owner deletes it, which
// closes the socket. A peer that reads gets every message and the end of the
// stream, and its own writes meanwhile do not fail. Whatever the peer does,
// the wait ends once WsTimeouts::m_close has passed, with a warning that
// counts the messages left unwritten. No closing handshake is made (no close
// frame from this side). A connection that is not open (still in its opening
// handshake, or failed) ends its wait at once.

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
            void Consumed(std::size_t messages, std::size_t bytes) override;
            void Close(const boost::shared_ptr<Utils::ThreadSyncEvent>& closed) override;

            // The owner's reference to this object's IWsSocket.
            IWsSocketRef MakeRef();

        private:
            struct SendArgs;

            void OnConnect(const ConnectResult& result);
            void OnAccept(const boost::system::error_code& code);
            void StartRead();
            void OnRead(const boost::system::error_code& code, std::size_t bytes);
            // Starts the next read, or parks the loop while the window is full.
            void ReadOn();
            // An accepted connection's time-outs, the idle one on or off.
            void SetServerTimeouts(bool idle);
            bool WindowFull() const;
            // Behind the write in flight (fatal "m_inSending" without one),
            // or refused once the messages waiting reach the send queue's limit.
            void Enqueue(const WsData& data);
            // Fatal "!m_inSending" while a write is in flight.
            void Write(const WsData& data);
            void OnWrite(const boost::system::error_code& code, std::size_t bytes, const SendArgs& args);
            // While closing: ends the sending side once nothing is left to write.
            void CloseWhenWritten();
            // Ends the owner's wait, once (at the limit, or at the read loop's end).
            void EndClose();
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
            Utils::BoundedQueue<WsData> m_sendQueue;
            bool m_inSending = false;
            std::size_t m_written = 0;          // written, not yet reported
            std::size_t m_writtenBytes = 0;
            std::size_t m_unconsumed = 0;       // reported, not yet taken by the owner
            std::size_t m_unconsumedBytes = 0;
            bool m_readParked = false;
            // An accepted connection's time-outs, taken at its making; none
            // for a connection made here (its connector sets its own).
            const std::optional<WsTimeouts> m_serverTimeouts;
            bool m_open = false;                // handshake made, no error since
            boost::shared_ptr<Utils::ThreadSyncEvent> m_closed;    // the owner's wait, while closing
            boost::asio::steady_timer m_closeTimer;
            Utils::AliveCallback<Utils::details::ThreadSafe> m_alive;
            Utils::CtRefImpl::CrossThreadRefHostEx<true> m_host;
        };
    }
}
