#pragma once
// A blocking TCP client of the tests, on 127.0.0.1: connects, sends, and
// reads an exact number of bytes within the tests' wait limit (a read that
// does not complete in time gives what came). Used from one test thread.

#include <cstddef>
#include <string>

namespace ExtrasTest
{
    class TcpClient
    {
    public:
        explicit TcpClient(int port);
        ~TcpClient();

        TcpClient(const TcpClient&) = delete;
        TcpClient& operator=(const TcpClient&) = delete;

        bool Connected() const { return m_fd >= 0; }
        bool Send(const std::string& bytes);
        std::string Read(std::size_t size);
        void Close();

    private:
        int m_fd = -1;
    };
}
