#include "ZevWebSock/details/WsSocketImpl.h"

#include "AsioUtils/AsioCrossThreadRef.h"
#include "Utils/StringUtils.h"
#include "ZevWebSock/details/DetailStats.h"
#include "ZevWebSock/details/WsConnect.h"
#include "ZevWebSock/details/WsTimeouts.h"

#include <boost/asio/post.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/make_shared.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <optional>
#include <utility>

namespace ZevWebSock
{
    namespace details
    {
        namespace
        {
            const char* const c_serverField = "Boost.Beast/322 zev-vdi-websocket-srv";

            void CountNewSocket(std::int64_t DetailStats::*kind)
            {
                const auto stats = DetStatsInstance().LockPtr();
                (*stats).*kind += 1;
                stats->m_sockets += 1;
            }
        }

        // The payload of one write, alive until the write completes.
        struct WsSocketImpl::SendArgs
        {
            explicit SendArgs(const WsData& data)
                : m_data(data), m_isText(data.IsTextMessage()), m_heldSize(data.HeldSize())
            {
                if (m_isText)
                {
                    m_text = Utils::WstringToUtf8(data.GetTextMessage());
                }
                else
                {
                    m_binary = data.GetBinaryData();
                }
            }

            boost::asio::const_buffer Buffer() const
            {
                if (m_isText)
                {
                    return boost::asio::buffer(m_text);
                }
                return boost::asio::buffer(m_binary.Data(), m_binary.Size());
            }

            // Taken back, should the write fail.
            const WsData m_data;
            const bool m_isText;
            const std::size_t m_heldSize;
            std::string m_text;
            Utils::ByteArray m_binary;
        };

        WsSocketImpl::WsSocketImpl(AsioUtils::IoContextRef& context, const WebSockOptions& options,
                                   const WebSockLimits& limits, const WsEvRef& callback)
            : m_log("SckImpl", true),
              m_context(context),
              m_callback(callback),
              m_stream(context.Context()),
              m_readBuffer(boost::make_shared<boost::beast::flat_buffer>()),
              m_limits(limits),
              m_sendQueue(limits.sendQueue),
              m_unconsumed(limits.recvWindow),
              m_closeTimer(context.Context()),
              m_host(context.Context())
        {
            ESS_ASSERT(m_callback);
            CountNewSocket(&DetailStats::m_regularWs);
            m_connector = CreateWsConnect(context, options, m_stream, [this](const ConnectResult& result) {
                OnConnect(result);
            });
        }

        WsSocketImpl::WsSocketImpl(AsioUtils::IoContextRef& context, boost::asio::ip::tcp::socket socket,
                                   const WebSockLimits& limits, const WsEvRef& callback)
            : m_log("SckSrvImpl", true),
              m_context(context),
              m_callback(callback),
              m_stream(std::move(socket)),
              m_readBuffer(boost::make_shared<boost::beast::flat_buffer>()),
              m_limits(limits),
              m_sendQueue(limits.sendQueue),
              m_unconsumed(limits.recvWindow),
              m_serverTimeouts(GetWsTimeouts()),
              m_closeTimer(context.Context()),
              m_host(context.Context())
        {
            ESS_ASSERT(m_callback);
            CountNewSocket(&DetailStats::m_incomingWs);
            SetNoDelay(m_stream);
            SetServerTimeouts(true);
            m_stream.set_option(boost::beast::websocket::stream_base::decorator(
                [](boost::beast::websocket::response_type& res) {
                    res.set(boost::beast::http::field::server, c_serverField);
                }));
            m_stream.async_accept(Guard<boost::system::error_code>([this](boost::system::error_code code) {
                OnAccept(code);
            }));
        }

        WsSocketImpl::~WsSocketImpl()
        {
            const std::size_t unsent = m_sendQueue.Size() + (m_failedWrite ? 1 : 0);
            if (unsent > 0)
            {
                m_log(*ZevLogV2::g_warning, "Messages kept for the owner, dropped as it goes: {}", unsent);
            }
            if (m_unreported + m_readDropped > 0)
            {
                m_log(*ZevLogV2::g_warning, "Messages read and never handed to the owner, dropped: {}",
                      m_unreported + m_readDropped);
            }
            DetStatsInstance().LockPtr()->m_sockets -= 1;
            m_host.DoDestroy(Utils::AnyValueHolder());
            m_alive->Clear();
            m_connector.reset();
            boost::system::error_code ignored;
            boost::beast::get_lowest_layer(m_stream).socket().close(ignored);
        }

        IWsSocketRef WsSocketImpl::MakeRef()
        {
            return m_host.MakeRef(static_cast<IWsSocket*>(this));
        }

        void WsSocketImpl::OnConnect(const ConnectResult& result)
        {
            if (m_connectCallbackSeen)
            {
                m_log(*ZevLogV2::g_warning, "Connection callback repeated");
                return;
            }
            m_connectCallbackSeen = true;
            if (const auto* error = std::get_if<Connect::Error>(&result))
            {
                Report(Events::Error{error->m_error});
            }
            else
            {
                Opened();
                Report(Events::Connected{std::get<Connect::Connected>(result).m_addr});
                StartRead();
            }
            // Never inside the connector's own callback: its guard is held.
            boost::asio::post(m_context.Context(), Guard<>([this] {
                m_connector.reset();
                m_connectCallbackSeen = false;
            }));
        }

        void WsSocketImpl::OnAccept(const boost::system::error_code& code)
        {
            if (code)
            {
                ReportError(code, L"async_accept failed");
                return;
            }
            const AddressResult remote = RemoteHostInf(m_stream);
            const AddressResult local = remote ? LocalHostInf(m_stream) : remote;
            if (!local)
            {
                Report(Events::Error{local.Err()});
            }
            else
            {
                Opened();
                Report(Events::Connected{SockAddrInfo{local.Val(), remote.Val()}});
            }
            StartRead();
        }

        void WsSocketImpl::Opened()
        {
            m_opened = true;
            m_stream.next_layer().HoldEnd(Guard<>([this] { OnPeerEnded(); }));
            m_stream.next_layer().HoldWriteFailure();
        }

        void WsSocketImpl::OnPeerEnded()
        {
            // The read completes once the sending has ended too (EndSending).
            m_peerEndReported = true;
            ReportError(boost::asio::error::eof, L"async_read failed");
            StartEnding();
        }

        void WsSocketImpl::StartRead()
        {
            m_reading = true;
            m_stream.async_read(*m_readBuffer,
                                Guard<boost::system::error_code, std::size_t>(
                                    [this, buffer = m_readBuffer](boost::system::error_code code, std::size_t bytes) {
                                        OnRead(code, bytes);
                                    }));
        }

        void WsSocketImpl::OnRead(const boost::system::error_code& code, std::size_t bytes)
        {
            m_reading = false;
            if (code)
            {
                // A read the close's time limit ended did not read its message
                // whole: the part read so far is unread.
                CountLeftUnread(false);
                // What this side was given is still written (when it can be),
                // then its sending ends too, so that a peer that waits for
                // that end is not held.
                m_readEnded = true;
                if (!m_peerEndReported) ReportError(code, L"async_read failed");
                StartEnding();
                FinishIfEnded();
                return;
            }
            boost::beast::flat_buffer& buffer = *m_readBuffer;
            if (m_readEnded)
            {
                // The close's time limit ended the reading while this read,
                // which took its message from the socket before, was under
                // way: nothing it brought is handed over. Dropped, and counted
                // with the messages read beyond the window, none of its bytes
                // as unread.
                buffer.consume(buffer.size());
                ++m_readDropped;
                CountLeftUnread(true);
                FinishIfEnded();
                return;
            }
            if (buffer.size() != bytes)
            {
                m_log(*ZevLogV2::g_warning, "OnRead bytesTransferred '{}' != size '{}'", bytes, buffer.size());
            }
            const auto* data = static_cast<const char*>(buffer.data().data());
            boost::optional<WsData> message;
            if (!m_stream.got_binary())
            {
                DetStatsInstance().LockPtr()->m_recvText.Add(static_cast<int>(buffer.size()));
                message = WsData(Utils::Utf8ToWstring(std::string(data, buffer.size())));
            }
            else if (buffer.size() > 0)
            {
                DetStatsInstance().LockPtr()->m_recvBin.Add(static_cast<int>(buffer.size()));
                message = WsData(Utils::ByteArray(data, buffer.size()));
            }
            else
            {
                m_log(*ZevLogV2::g_warning, "OnRead, bytesTransferred is 0");
            }
            buffer.consume(buffer.size());
            if (message) Keep(*message);
            ReadOn();
        }

        void WsSocketImpl::Keep(const WsData& message)
        {
            if (!m_unreadTaken && !m_ending)
            {
                m_unconsumed.Push(message, message.HeldSize());
                Report(Events::RecvData{message});
                return;
            }
            // Once the owner took its unread messages back (a read already
            // under way brings one more), or while it goes, nothing is
            // reported: what comes is kept for the owner's next take.
            if (m_unconsumed.Admit(message, message.HeldSize()))
            {
                ++m_unreported;
                return;
            }
            if (!m_beyond)
            {
                ++m_readDropped;
                return;
            }
            // The owner waits in its Close for what goes beyond the window:
            // it takes what is kept, and the reading waits for its next Close.
            m_unreadTaken = true;
            m_unconsumed.Drain([&](WsData kept) { m_beyond->push_back(std::move(kept)); });
            m_unconsumed.Push(message, message.HeldSize());
            m_unreported = 1;
            m_handingOver = true;
            ReadyOwner();
        }

        void WsSocketImpl::ReadOn()
        {
            // Once the close's time limit has ended the reading, nothing more
            // is read: what waited in the socket was counted as dropped.
            if (m_readEnded) return;
            const bool parked = ((!m_unconsumed.HasRoom() || m_unreadTaken) && !m_ending) || m_handingOver;
            if (parked != m_readParked) SetServerTimeouts(!parked);
            m_readParked = parked;
            if (!m_readParked) StartRead();
        }

        // Beast's idle time-out counts from the start of the last read,
        // whether a read is outstanding or not: while the loop is parked for
        // the owner, the peer's messages wait unread in TCP and its pings'
        // answers with them, so the time-out would end a live connection
        // whose only fault is that this side's owner is slow. It is off
        // while parked; the next read starts it again from zero.
        void WsSocketImpl::SetServerTimeouts(bool idle)
        {
            if (!m_serverTimeouts) return;
            boost::beast::websocket::stream_base::timeout timeout{};
            timeout.handshake_timeout = m_serverTimeouts->m_handshake;
            timeout.idle_timeout = idle ? m_serverTimeouts->m_serverIdle : boost::beast::websocket::stream_base::none();
            timeout.keep_alive_pings = idle;
            m_stream.set_option(timeout);
        }

        void WsSocketImpl::Consumed(std::size_t messages)
        {
            std::size_t left = messages;
            m_unconsumed.PopWhile([&](const WsData&) { return left > 0; }, [&](const WsData&) { --left; });
            if (m_readParked) ReadOn();
        }

        void WsSocketImpl::TakeUnread(const MessagesRef& unread, const ReadyRef& ready)
        {
            m_unreadTaken = true;
            m_unconsumed.Drain([&](WsData message) { unread->push_back(std::move(message)); });
            m_unreported = 0;
            Utils::ThreadSyncEvent::Ready(ready);
        }

        void WsSocketImpl::TakeUnsent(const MessagesRef& unsent, const ReadyRef& ready)
        {
            // A write still in flight once the close's time limit has ended
            // the sending goes whole or is taken back first: until it has
            // completed, nothing is handed over, so nothing overtakes it.
            if (m_sendEnded && !m_inSending)
            {
                if (m_failedWrite) unsent->push_back(*std::exchange(m_failedWrite, std::nullopt));
                m_sendQueue.Drain([&](WsData message) { unsent->push_back(std::move(message)); });
            }
            Utils::ThreadSyncEvent::Ready(ready);
        }

        void WsSocketImpl::Send(const WsData& data)
        {
            if (m_inSending)
            {
                Queue(data);
                return;
            }
            if (m_sendEnded)
            {
                // Nothing is written any more: kept for the owner.
                Admit(data);
                return;
            }
            Write(data);
        }

        void WsSocketImpl::Queue(const WsData& data)
        {
            ESS_ASSERT(m_inSending);
            Admit(data);
        }

        void WsSocketImpl::Admit(const WsData& data)
        {
            if (!m_sendQueue.Admit(data, data.HeldSize()))
            {
                Report(Events::Error{WsError(WsErrorType::SendQueueLimitReachedError, L"Queue limit is reached")});
            }
        }

        void WsSocketImpl::Write(const WsData& data)
        {
            ESS_ASSERT(!m_inSending);
            m_inSending = true;
            const auto args = boost::make_shared<const SendArgs>(data);
            const boost::asio::const_buffer buffer = args->Buffer();
            m_stream.text(args->m_isText);
            {
                const auto stats = DetStatsInstance().LockPtr();
                (args->m_isText ? stats->m_sendText : stats->m_sendBin).Add(static_cast<int>(buffer.size()));
            }
            m_stream.async_write(buffer, Guard<boost::system::error_code, std::size_t>(
                                             [this, args](boost::system::error_code code, std::size_t bytes) {
                                                 OnWrite(code, bytes, *args);
                                             }));
        }

        void WsSocketImpl::OnWrite(const boost::system::error_code& code, std::size_t bytes, const SendArgs& args)
        {
            m_inSending = false;
            // The stream completes a write whose failure the layer held as
            // if it went (so that it reads on).
            const boost::system::error_code failure = code ? code : m_stream.next_layer().WriteFailure();
            if (failure)
            {
                // A write that failed delivered no whole message: its message
                // is kept for the owner's take, ahead of those behind it,
                // which were never written.
                if (!m_sendEnded)
                {
                    EndSending();
                    m_log(*ZevLogV2::g_warning, "Messages unwritten at the write's failure: {}, kept for the owner",
                          m_sendQueue.Size() + 1);
                }
                else
                {
                    m_log(*ZevLogV2::g_warning, "The write in flight at the close's time limit failed, kept for the owner");
                }
                m_failedWrite = args.m_data;
                // The messages that went whole before it are reported first:
                // by the time the owner hears of the failure, it counts them
                // as written.
                ReportWritten();
                ReportError(failure, L"async_write failed");
                FinishIfEnded();
                return;
            }
            const std::size_t size = args.Buffer().size();
            if (bytes != size)
            {
                m_log(*ZevLogV2::g_warning, "OnWrite bytesTransferred '{}' != Size '{}'", bytes, size);
            }
            m_written += 1;
            m_writtenBytes += args.m_heldSize;
            if (m_sendQueue.Empty() || m_written >= c_writtenReport || m_sendEnded) ReportWritten();
            if (m_sendEnded)
            {
                // The close's time limit ended the sending while this write,
                // which went whole, was in flight: nothing more is written.
                FinishIfEnded();
                return;
            }
            if (const std::optional<WsData> next = m_sendQueue.TakeFirst([](const WsData&) { return true; }))
            {
                Write(*next);
                return;
            }
            CloseWhenWritten();
        }

        void WsSocketImpl::Close(const ReadyRef& closed, const MessagesRef& beyond)
        {
            if (!m_opened || Ended())
            {
                Utils::ThreadSyncEvent::Ready(closed);
                return;
            }
            m_closed = closed;
            m_beyond = beyond;
            StartEnding();
            if (m_handingOver)
            {
                // The owner took what went beyond the window: reading goes on.
                m_handingOver = false;
                if (m_readParked) ReadOn();
            }
            FinishIfEnded();
        }

        void WsSocketImpl::StartEnding()
        {
            if (m_ending) return;
            m_ending = true;
            // What the peer still sends is read and dropped, so that its
            // writes do not fail before it has read ours.
            if (m_readParked) ReadOn();
            m_closeTimer.expires_after(GetWsTimeouts().m_close);
            m_closeTimer.async_wait(Guard<boost::system::error_code>([this](boost::system::error_code code) {
                if (!code) OnCloseLimit();
            }));
            CloseWhenWritten();
        }

        void WsSocketImpl::CloseWhenWritten()
        {
            if (!m_ending || m_sendEnded || m_inSending || !m_sendQueue.Empty()) return;
            // The peer reads the end of the stream after the last message.
            boost::system::error_code ignored;
            boost::beast::get_lowest_layer(m_stream).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send,
                                                                       ignored);
            EndSending();
            FinishIfEnded();
        }

        void WsSocketImpl::EndSending()
        {
            if (m_sendEnded) return;
            m_sendEnded = true;
            // A read that met the peer's end may complete now.
            m_stream.next_layer().ReleaseEnd();
        }

        void WsSocketImpl::OnCloseLimit()
        {
            if (!m_sendEnded)
            {
                m_log(*ZevLogV2::g_warning, "Messages unwritten at the close's time limit: {}, kept for the owner{}",
                      m_sendQueue.Size(), m_inSending ? "; the write in flight ends now" : "");
            }
            EndSending();
            auto& socket = boost::beast::get_lowest_layer(m_stream).socket();
            if (!m_readEnded)
            {
                // What the peer sent and no read took whole goes with the
                // connection: what still waits in the socket, from which
                // nothing more is taken, and the part of a message read so
                // far, unless the read under way completes that message from
                // what it took before (the read's completion tells).
                boost::system::error_code noCount;
                m_leftUnread = LeftUnread{m_readBuffer->size(), socket.available(noCount)};
                m_stream.next_layer().EndReading();
            }
            // Whatever the peer does, it sees the end. A read or a write still
            // waiting completes now: a write in flight either went whole
            // before or fails, its message then kept for the owner; the
            // owner's wait ends with it (OnWrite), and with the read under
            // way (OnRead).
            boost::system::error_code ignored;
            socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
            socket.cancel(ignored);
            m_readEnded = true;
            if (!m_reading) CountLeftUnread(false);
            FinishIfEnded();
        }

        void WsSocketImpl::CountLeftUnread(bool messageReadWhole)
        {
            if (!m_leftUnread) return;
            const std::size_t unread = m_leftUnread->inSocket + (messageReadWhole ? 0 : m_leftUnread->partRead);
            m_leftUnread.reset();
            if (unread > 0)
            {
                m_log(*ZevLogV2::g_warning, "Bytes left unread at the close's time limit, dropped: {}", unread);
            }
        }

        bool WsSocketImpl::Ended() const
        {
            return m_sendEnded && m_readEnded && !m_inSending && !m_reading;
        }

        void WsSocketImpl::FinishIfEnded()
        {
            if (Ended()) EndClose();
        }

        void WsSocketImpl::EndClose()
        {
            m_closeTimer.cancel();
            ReadyOwner();
        }

        void WsSocketImpl::ReadyOwner()
        {
            m_beyond.reset();
            if (!m_closed) return;
            Utils::ThreadSyncEvent::Ready(m_closed);
            m_closed.reset();
        }

        void WsSocketImpl::ReportWritten()
        {
            if (m_written == 0) return;
            Report(Events::Written{m_written, m_writtenBytes});
            m_written = 0;
            m_writtenBytes = 0;
        }

        void WsSocketImpl::ReportError(const boost::system::error_code& code, const std::wstring& context)
        {
            Report(Events::Error{MakeWsError(code, context)});
        }

        void WsSocketImpl::Report(const WsEvent& event)
        {
            m_callback.AsyncCall(event);
        }
    }
}
