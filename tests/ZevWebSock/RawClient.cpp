/*
 * Speaks WebSocket by hand over one blocking TCP socket. The handshake and message reading rest on
 * Read, which returns fewer bytes than asked on a timeout, an error or the peer's end, and its
 * callers take a short result as failure. ClientFrame only builds bytes, which the test passes to
 * Write, so a frame can be split, cut short or given a false length.
 */
#include "RawClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace WsTest
{
    RawClient::RawClient(int port)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
        {
            ADD_FAILURE() << "connect: " << std::strerror(errno);
        }
    }

    RawClient::~RawClient()
    {
        if (m_fd >= 0) close(m_fd);
    }

    void RawClient::Write(const std::string& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size())
        {
            // MSG_NOSIGNAL turns a write to a closed connection into an error here instead of a
            // SIGPIPE that would end the test process.
            const ssize_t n = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
            {
                ADD_FAILURE() << "send: " << std::strerror(errno);
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }

    bool RawClient::Handshake()
    {
        Write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        std::string response;
        while (response.find("\r\n\r\n") == std::string::npos)
        {
            // Read byte by byte so that frames sent right behind the response stay in the socket
            // for ReadMessage.
            const std::string part = Read(1);
            if (part.empty()) return false;
            response += part;
        }
        // Searching backwards from position 0 tests the prefix only.
        return response.rfind("HTTP/1.1 101", 0) == 0;
    }

    std::string RawClient::Read(std::size_t size, int ms)
    {
        std::string out;
        // One deadline covers all rounds, so data trickling in does not extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < size)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            // A negative timeout would make poll wait without limit, hence the check before the
            // call.
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buf[65536];
            // Never takes more than was asked for; the bytes of the next frame stay in the socket.
            const ssize_t n = recv(m_fd, buf, std::min(sizeof(buf), size - out.size()), 0);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

    RawClient::Message RawClient::ReadMessage(int ms)
    {
        Message msg;
        for (;;)
        {
            // The limit applies to each Read, so a message in several pieces may take longer than
            // ms in total.
            const std::string head = Read(2, ms);
            if (head.size() < 2) return Message();
            const int opcode = head[0] & 0x0F;
            const bool fin = (head[0] & 0x80) != 0;
            std::uint64_t len = static_cast<unsigned char>(head[1]) & 0x7F;
            // Lengths up to 125 stand in the header byte itself; 126 and 127 announce 2 or 8
            // further bytes, highest first. The bytes 0x01 0x2C give 300.
            const std::size_t extra = len == 126 ? 2 : len == 127 ? 8 : 0;
            if (extra != 0)
            {
                const std::string ext = Read(extra, ms);
                if (ext.size() < extra) return Message();
                len = 0;
                for (const char c : ext) len = (len << 8) | static_cast<unsigned char>(c);
            }
            const std::string payload = Read(len, ms);
            if (payload.size() < len) return Message();
            // Continuation frames carry opcode 0 and must not overwrite the opcode of the first
            // frame.
            if (opcode != 0) msg.opcode = opcode;
            msg.payload += payload;
            if (fin) return msg;
        }
    }

    void RawClient::ShutdownWrite()
    {
        shutdown(m_fd, SHUT_WR);
    }

    void RawClient::Reset()
    {
        const linger l{1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        close(m_fd);
        // Keeps the destructor from closing the number again, which may belong to another
        // descriptor by then.
        m_fd = -1;
    }

    std::size_t RawClient::Unacked() const
    {
        int bytes = 0;
        // SIOCOUTQ counts what is still in the send queue. Zero means the other side's system has
        // the bytes, not that its program has read them.
        if (ioctl(m_fd, SIOCOUTQ, &bytes) != 0) ADD_FAILURE() << "SIOCOUTQ: " << std::strerror(errno);
        return static_cast<std::size_t>(bytes);
    }

    int RawClient::LocalPort() const
    {
        sockaddr_in addr{};
        socklen_t len = sizeof(addr);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }

    std::string ClientFrame(int opcode, std::uint64_t announced, const std::string& payload)
    {
        std::string frame;
        // The high bit marks a final frame. A test that needs a fragment clears it afterwards.
        frame += static_cast<char>(0x80 | opcode);
        if (announced < 126)
        {
            // In the second byte the high bit says that the frame is masked. Opcode 1 with length
            // 5 starts 0x81 0x85; length 300 gives 0xFE 0x01 0x2C after the first byte.
            frame += static_cast<char>(0x80 | announced);
        }
        else if (announced <= 0xFFFF)
        {
            frame += static_cast<char>(0x80 | 126);
            frame += static_cast<char>(announced >> 8);
            frame += static_cast<char>(announced & 0xFF);
        }
        else
        {
            frame += static_cast<char>(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((announced >> shift) & 0xFF);
        }
        frame += std::string(4, '\0');      // the masking key: zero leaves the payload as it is
        return frame + payload;
    }
}
