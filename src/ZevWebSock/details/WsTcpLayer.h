#pragma once
// ZevWebSock::details::WsTcpLayer: the TCP stream under a connection's
// Boost.Beast WebSocket stream (its next layer), which can hold back the
// end of the peer's stream and a write's failure.
//
// Boost.Beast fails a WebSocket stream at the first error of a read or a
// write, and a failed stream neither reads nor writes any more:
//  - a peer that ends its side (TCP FIN) and still reads would lose every
//    message this side was about to write. While the end is held (HoldEnd),
//    a read that meets the end of the peer's stream does not complete: the
//    layer calls the given function instead, and the read completes with
//    the end once ReleaseEnd is called (at once when it was called before).
//    Every other result, and the end before HoldEnd, passes through as it
//    came.
//  - a write that fails would end the reading, and what the peer sent
//    before (still there to read, even after a reset) would never be read.
//    While write failures are held (HoldWriteFailure), the first failure is
//    kept (WriteFailure) and the write completes for the stream as if it had
//    written all it was given; from then on nothing more is written, and
//    every write completes the same way, so the stream reads on. Its owner
//    asks WriteFailure once a write completes.
// Once the reading has ended (EndReading), nothing more is taken from the
// socket, even what the peer sent before: a read completes at once with
// operation_aborted (the socket's own shut-down would still let it take
// what waits there).
// Reads and writes are otherwise those of the TCP stream.
//
// Owned by the WebSocket stream it serves; made, used and destroyed on the
// thread that runs its I/O context ("AsioIo"). A read held when it goes
// completes, with the end, as any operation of a destroyed stream does.

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/function.hpp>

#include <cstddef>
#include <memory>
#include <utility>

namespace ZevWebSock
{
    namespace details
    {
        class WsTcpLayer
        {
        public:
            using next_layer_type = boost::beast::tcp_stream;
            using executor_type = next_layer_type::executor_type;

            explicit WsTcpLayer(boost::asio::io_context& context)
                : m_next(context), m_end(MakeEnd()), m_write(std::make_shared<Write>())
            {
            }
            explicit WsTcpLayer(boost::asio::ip::tcp::socket socket)
                : m_next(std::move(socket)), m_end(MakeEnd()), m_write(std::make_shared<Write>())
            {
            }

            WsTcpLayer(const WsTcpLayer&) = delete;
            WsTcpLayer& operator=(const WsTcpLayer&) = delete;

            next_layer_type& next_layer() { return m_next; }
            const next_layer_type& next_layer() const { return m_next; }
            executor_type get_executor() { return m_next.get_executor(); }

            // From now on the end of the peer's stream is held; `onEnd` is
            // called when a read meets it.
            void HoldEnd(boost::function<void()> onEnd)
            {
                m_end->onEnd = std::move(onEnd);
                m_end->holding = true;
            }

            // A held read completes with the end; a later one passes at once.
            void ReleaseEnd()
            {
                m_end->holding = false;
                m_end->wait.cancel();
            }

            // From now on a write's failure is held from the stream.
            void HoldWriteFailure() { m_write->holding = true; }

            // The failure of a write that was held from the stream; none
            // while every write went.
            boost::system::error_code WriteFailure() const { return m_write->failure; }

            // From now on no read takes anything; one already waiting on the
            // socket is ended by the socket's cancel.
            void EndReading() { m_readingEnded = true; }

            template<class MutableBuffers, class ReadHandler>
            void async_read_some(const MutableBuffers& buffers, ReadHandler&& handler)
            {
                if (m_readingEnded)
                {
                    boost::asio::post(m_next.get_executor(), [handler = std::forward<ReadHandler>(handler)]() mutable {
                        handler(boost::asio::error::operation_aborted, 0);
                    });
                    return;
                }
                m_next.async_read_some(buffers, [end = std::weak_ptr<End>(m_end),
                                                 handler = std::forward<ReadHandler>(handler)](
                                                    boost::system::error_code code, std::size_t bytes) mutable {
                    const std::shared_ptr<End> held = end.lock();
                    if (code != boost::asio::error::eof || !held || !held->holding)
                    {
                        handler(code, bytes);
                        return;
                    }
                    // Waits, for ever, until ReleaseEnd cancels the wait.
                    held->wait.expires_at(boost::asio::steady_timer::time_point::max());
                    held->wait.async_wait([handler = std::move(handler)](boost::system::error_code) mutable {
                        handler(boost::asio::error::eof, 0);
                    });
                    if (held->onEnd) held->onEnd();
                });
            }

            template<class ConstBuffers, class WriteHandler>
            void async_write_some(const ConstBuffers& buffers, WriteHandler&& handler)
            {
                const std::size_t size = boost::asio::buffer_size(buffers);
                if (m_write->failure)
                {
                    // Nothing more is written.
                    boost::asio::post(m_next.get_executor(),
                                      [size, handler = std::forward<WriteHandler>(handler)]() mutable {
                                          handler(boost::system::error_code(), size);
                                      });
                    return;
                }
                m_next.async_write_some(buffers, [write = std::weak_ptr<Write>(m_write), size,
                                                  handler = std::forward<WriteHandler>(handler)](
                                                     boost::system::error_code code, std::size_t bytes) mutable {
                    const std::shared_ptr<Write> held = write.lock();
                    if (!code || !held || !held->holding)
                    {
                        handler(code, bytes);
                        return;
                    }
                    held->failure = code;
                    handler(boost::system::error_code(), size);
                });
            }

        private:
            struct End
            {
                explicit End(const executor_type& executor) : wait(executor) {}

                bool holding = false;
                boost::function<void()> onEnd;
                boost::asio::steady_timer wait;     // holds the read's handler
            };

            struct Write
            {
                bool holding = false;
                boost::system::error_code failure;
            };

            std::shared_ptr<End> MakeEnd() { return std::make_shared<End>(m_next.get_executor()); }

            next_layer_type m_next;
            // Reached by a completion only while the layer lives.
            const std::shared_ptr<End> m_end;
            const std::shared_ptr<Write> m_write;
            bool m_readingEnded = false;
        };

        // The WebSocket stream's closing handshake ends the TCP stream beneath.
        template<class TeardownHandler>
        void async_teardown(boost::beast::role_type role, WsTcpLayer& layer, TeardownHandler&& handler)
        {
            using boost::beast::async_teardown;
            async_teardown(role, layer.next_layer(), std::forward<TeardownHandler>(handler));
        }
    }
}
