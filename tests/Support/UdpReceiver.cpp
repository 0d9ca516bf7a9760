/*
 * Collects datagrams on a socket of its own for a test to read in order. The constructor binds the
 * socket and starts a thread that adds each datagram to m_received; Next takes them from there by
 * the index m_next. Until and Find loop over Next, so all three share one position and a datagram
 * taken by one is not seen again by the others.
 */
#include "Support/UdpReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace TestSupport
{
    UdpReceiver::UdpReceiver(const std::string& host) : m_host(host)
    {
        // The port stays zero, so bind lets the system choose a free one; getsockname then tells
        // which.
        sockaddr_storage address{};
        socklen_t size = 0;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1)
        {
            v4->sin_family = AF_INET;
            size = sizeof(sockaddr_in);
        }
        else
        {
            EXPECT_EQ(::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr), 1) << "no literal address: " << host;
            v6->sin6_family = AF_INET6;
            size = sizeof(sockaddr_in6);
        }
        m_fd = ::socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Room for a burst while the reader waits for a processor: as much as
        // the system allows (beyond its limit only for root).
        const int room = 8 << 20;
        if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof(room)) != 0)
        {
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof(room));
        }
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), size), 0) << host;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
        // Started last, because the reader uses m_fd at once.
        m_reader = std::thread([this] { Read(); });
    }

    UdpReceiver::~UdpReceiver()
    {
        // Wakes the reader's receive, which then returns no datagram.
        ::shutdown(m_fd, SHUT_RDWR);
        // Joined before the close, so the reader cannot receive on a descriptor number that has
        // been reused.
        m_reader.join();
        ::close(m_fd);
    }

    std::string UdpReceiver::Address() const
    {
        return m_host + ":" + std::to_string(m_port);
    }

    void UdpReceiver::Read()
    {
        // Larger than any UDP payload, so no datagram is cut short.
        std::string buffer(65536, '\0');
        for (;;)
        {
            const ssize_t size = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            // A datagram of no bytes is never sent to a log receiver: 0 is
            // the shut-down.
            if (size <= 0) return;
            m_received.Add(buffer.substr(0, std::size_t(size)));
        }
    }

    std::string UdpReceiver::Next()
    {
        // On a timeout m_next stays put, so a datagram that comes late is returned by the next
        // call.
        if (!m_received.WaitForSize(m_next + 1)) return "<none>";
        return m_received.At(m_next++);
    }

    std::vector<std::string> UdpReceiver::Until(const std::string& last)
    {
        std::vector<std::string> received;
        // The datagram equal to last is consumed but not returned: after "a", "b", "end",
        // Until("end") gives "a" and "b". A timeout also ends the loop, with what had come by
        // then.
        for (std::string d = Next(); d != last && d != "<none>"; d = Next()) received.push_back(d);
        return received;
    }

    bool UdpReceiver::Find(const std::string& part)
    {
        // Datagrams that do not match are consumed too, and each Next has a wait limit of its own.
        for (std::string d = Next(); d != "<none>"; d = Next())
        {
            if (d.find(part) != std::string::npos) return true;
        }
        return false;
    }
}
