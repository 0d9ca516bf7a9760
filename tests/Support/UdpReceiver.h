#pragma once
// TestSupport::UdpReceiver: the far end of a UDP sender in the tests, a plain
// socket on a literal loopback address ("127.0.0.1", or "::1"). A thread of
// its own reads every datagram as it comes into a journal, so that nothing a
// sender writes is lost for want of room in the socket's receive buffer
// while the test is busy elsewhere. Reading is from one test thread; every
// wait gives up after the tests' wait limit.

#include "Support/Journal.h"

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport
{
    class UdpReceiver
    {
    public:
        explicit UdpReceiver(const std::string& host = "127.0.0.1");
        ~UdpReceiver();

        UdpReceiver(const UdpReceiver&) = delete;
        UdpReceiver& operator=(const UdpReceiver&) = delete;

        // "<host>:<port>" ("::1:<port>" for IPv6, as LogToUdp writes it).
        std::string Address() const;

        // The next datagram; "<none>" after the limit.
        std::string Next();
        // The datagrams up to the one that is exactly `last` (not included).
        std::vector<std::string> Until(const std::string& last);
        // Reads until a datagram contains `part`; false after the limit.
        bool Find(const std::string& part);

    private:
        void Read();

        const std::string m_host;
        int m_fd = -1;
        int m_port = 0;
        Journal m_received;
        std::size_t m_next = 0;
        std::thread m_reader;
    };
}
