#pragma once
// VcHost::PeerLink: the TCP side of vc-host towards the desktop-side
// stand-in. It listens on 127.0.0.1 with an ephemeral port and serves one
// peer at a time; each channel message crosses as one ChannelWire frame.
// Received messages and the peer's comings and goings are reported through
// callbacks on the link's own reader thread; Send writes a frame from any
// thread (serialised) and returns once the bytes are on the socket.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace VcHost
{
    class PeerLink
    {
    public:
        struct Callbacks
        {
            std::function<void()> onPeerConnected;
            std::function<void(std::vector<std::uint8_t>)> onMessage;
            std::function<void(const std::string& why)> onPeerGone;
        };

        // Listens at once; throws std::runtime_error when it cannot.
        explicit PeerLink(Callbacks callbacks);
        ~PeerLink();

        int Port() const { return m_port; }

        // False when no peer is connected or the socket failed.
        bool Send(std::span<const std::uint8_t> message);

    private:
        void Serve();
        void ReadPeer(int fd);

        Callbacks m_callbacks;
        int m_listenFd = -1;
        int m_port = 0;
        std::mutex m_sendMutex;
        int m_peerFd = -1;  // guarded by m_sendMutex
        std::atomic<bool> m_stopping{false};
        std::thread m_thread;
    };
}
