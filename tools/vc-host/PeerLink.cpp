/*
 * Runs a one-peer TCP server on a thread of its own and frames what goes out to the peer. The
 * constructor binds and starts the thread; Serve accepts a peer, publishes its descriptor and
 * stays in ReadPeer until that connection ends, then accepts again. Send runs on the callers'
 * threads and shares only m_peerFd with the reader, under m_sendMutex. The destructor shuts the
 * sockets down to wake the blocking calls, then joins.
 */
#include "PeerLink.h"

#include "ChannelWire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace VcHost
{
    PeerLink::PeerLink(Callbacks callbacks) : m_callbacks(std::move(callbacks))
    {
        m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_listenFd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port; getsockname reads back which one.
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listenFd, 1) != 0 ||
            ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        {
            // Saved first, since close may overwrite errno. The destructor does not run when a
            // constructor throws, so the socket is closed here.
            const std::string why = std::strerror(errno);
            ::close(m_listenFd);
            throw std::runtime_error("listen on 127.0.0.1: " + why);
        }
        m_port = ntohs(addr.sin_port);
        // Started last: Serve needs the listening socket.
        m_thread = std::thread([this] { Serve(); });
    }

    PeerLink::~PeerLink()
    {
        m_stopping = true;
        ::shutdown(m_listenFd, SHUT_RDWR);
        {
            // ReadPeer clears m_peerFd under this lock before it closes the socket, so a
            // descriptor seen here is still open.
            std::lock_guard lock(m_sendMutex);
            if (m_peerFd >= 0) ::shutdown(m_peerFd, SHUT_RDWR);
        }
        m_thread.join();
        ::close(m_listenFd);
    }

    bool PeerLink::Send(std::span<const std::uint8_t> message)
    {
        const std::vector<std::uint8_t> frame = ChannelWire::Frame(message);
        // Held for the whole frame, so that frames from two threads cannot interleave.
        std::lock_guard lock(m_sendMutex);
        if (m_peerFd < 0) return false;
        std::size_t sent = 0;
        while (sent < frame.size())
        {
            // A send may take only part: of 100 bytes, 60 now and the other 40 on the next pass.
            // MSG_NOSIGNAL turns a SIGPIPE into an error return.
            const ssize_t n = ::send(m_peerFd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    void PeerLink::Serve()
    {
        while (!m_stopping)
        {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
            {
                if (errno == EINTR) continue;
                return;
            }
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            {
                std::lock_guard lock(m_sendMutex);
                // Published before onPeerConnected, so that the callback can already Send.
                m_peerFd = fd;
            }
            m_callbacks.onPeerConnected();
            ReadPeer(fd);
        }
    }

    void PeerLink::ReadPeer(int fd)
    {
        ChannelWire::Reader reader;
        std::string why = "closed by the peer";
        std::vector<std::uint8_t> buffer(64 * 1024);
        for (;;)
        {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
            {
                if (n < 0) why = std::strerror(errno);
                break;
            }
            const bool ok = reader.Feed(std::span(buffer.data(), static_cast<std::size_t>(n)),
                                        [this](std::span<const std::uint8_t> m) {
                                            // Runs before the next recv, so a callback that blocks
                                            // slows the peer down through TCP flow control.
                                            m_callbacks.onMessage(std::vector<std::uint8_t>(m.begin(), m.end()));
                                        });
            if (!ok)
            {
                why = reader.Error();
                break;
            }
        }
        {
            std::lock_guard lock(m_sendMutex);
            // Cleared before the close: the kernel may reuse the number, and a Send must not write
            // to another file.
            m_peerFd = -1;
        }
        ::close(fd);
        if (!m_stopping) m_callbacks.onPeerGone(why);
    }
}
