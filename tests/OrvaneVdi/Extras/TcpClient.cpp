/*
 * Wraps one blocking IPv4 loopback socket. The constructor sets the timeouts and connects, leaving
 * the descriptor at -1 if that fails; sending and reading then loop over partial transfers until
 * done, or until a call fails or times out.
 */
#include "TcpClient.h"

#include "Support/WaitUntil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace ExtrasTest
{
    TcpClient::TcpClient(int port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval limit{};
        // Whole seconds only: a count below 1000 would give 0, which means no timeout.
        limit.tv_sec = TestSupport::kWaitLimit.count() / 1000;
        // The limit holds for each call, not for a whole transfer.
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
        {
            Close();
        }
    }

    TcpClient::~TcpClient()
    {
        Close();
    }

    bool TcpClient::Send(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size())
        {
            // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE and end the test
            // process.
            const ssize_t n = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    }

    std::string TcpClient::Read(std::size_t size)
    {
        std::string res(size, '\0');
        std::size_t done = 0;
        while (done < size)
        {
            const ssize_t n = recv(m_fd, res.data() + done, size - done, 0);
            // 0 is the peer's end of stream, -1 an error or timeout.
            if (n <= 0) break;
            done += std::size_t(n);
        }
        res.resize(done);
        return res;
    }

    void TcpClient::Close()
    {
        if (m_fd >= 0) close(m_fd);
        // Makes a repeated Close, such as the destructor's, do nothing.
        m_fd = -1;
    }
}
