#pragma once
// WsTest::RawClient: a plain TCP client on 127.0.0.1 for what a WebSocket
// library would not send: garbage, a stalled or oversized request, frames
// written byte by byte, a peer that stops reading. Blocking calls on the
// test thread; every read is bounded.

#include <cstdint>
#include <string>

namespace WsTest
{
    class RawClient
    {
    public:
        // Connects at once; a failure fails the test.
        explicit RawClient(int port);
        ~RawClient();

        RawClient(const RawClient&) = delete;
        RawClient& operator=(const RawClient&) = delete;

        void Write(const std::string& bytes);
        // The opening handshake request and the start of the response
        // ("HTTP/1.1 101 ..." up to the blank line); false on anything else.
        bool Handshake();
        // Up to `size` bytes, waiting at most ms for them all; returns what came.
        std::string Read(std::size_t size, int ms = 30000);
        // One whole message of the server (frames unmasked, continuations
        // joined): its first opcode and payload. Opcode -1 when none came.
        struct Message
        {
            int opcode = -1;
            std::string payload;
        };
        Message ReadMessage(int ms = 30000);
        // Ends this side's sending (FIN); reading goes on.
        void ShutdownWrite();
        // Closes with a reset (SO_LINGER 0) instead of a FIN.
        void Reset();
        // The bytes written that the server's side has not acknowledged yet.
        std::size_t Unacked() const;
        int LocalPort() const;

    private:
        int m_fd = -1;
    };

    // A client frame (masked with a zero key) of opcode with the given length
    // field and payload bytes (the payload may be shorter than announced).
    std::string ClientFrame(int opcode, std::uint64_t announced, const std::string& payload);
}
