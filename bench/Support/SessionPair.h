#pragma once
// The session transport over the in-memory packet channel, as the benchmarks
// drive it: two MbcAdapters, a client and a server, joined by
// TestSupport::LoopbackPacketChannel on a message thread of the benchmark's
// (Host). The pair is made on the host's thread and destroyed there by
// Destroy; what arrives is counted on that thread and waited for on the
// benchmark's (Counter). The pair's log node has every level off, so that the
// figures are the transport's own.

#include "Support/LoopbackPacketChannel.h"
#include "VdiCommon/MbcAdapter.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace BenchSupport
{
    // The session transport's packet size over the in-memory channel.
    inline constexpr std::size_t c_packetSize = 1560;

    // Counts what arrives on the message thread; the benchmark thread waits.
    class Counter
    {
    public:
        void Add(std::size_t bytes)
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bytes += bytes;
            m_cv.notify_all();
        }
        void WaitFor(std::size_t bytes)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [&] { return m_bytes >= bytes; });
        }
        std::size_t Bytes()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_bytes;
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_cv;
        std::size_t m_bytes = 0;
    };

    struct Host
    {
        Host() : thread("Bench", Platform::Thread::NormalPriority, true, iCore::MsgThreadStrict) {}
        void Run(const std::function<void()>& fn) { iCore::MsgThreadFnBlocked(thread, fn); }
        iCore::MsgThread thread;
    };

    class Endpoint : public MediaBridgeControl::IMbcTranspEvents
    {
    public:
        void OnStateChanged() override
        {
            if (transport->GetState().state == MediaBridgeControl::TranspState::Connected)
            {
                up.Add(1);
            }
        }
        void OnRecvData(const Utils::ByteArray& data) override
        {
            if (echo)
            {
                transport->SendData(data);
            }
            received.Add(data.Size());
        }

        MediaBridgeControl::IMbcTransp* transport = nullptr;
        bool echo = false;
        Counter up;
        Counter received;
    };

    // Two ends over one in-memory channel, made on the host's thread by the
    // derived pair and destroyed there by Destroy.
    template<class TEnd, class TIface>
    struct EndPair
    {
        explicit EndPair(std::size_t packetSize) : channel(packetSize) {}

        void Destroy(Host& host)
        {
            host.Run([&] {
                a.reset();
                b.reset();
                log.reset();
            });
        }

        TestSupport::LoopbackPacketChannel channel;
        std::unique_ptr<ZevLogV2::Log> log;
        TEnd client;
        TEnd server;
        std::unique_ptr<TIface> a;
        std::unique_ptr<TIface> b;
    };

    struct SessionPair : EndPair<Endpoint, MediaBridgeControl::IMbcTransp>
    {
        explicit SessionPair(Host& host) : EndPair(1600)
        {
            host.Run([&] {
                log = std::make_unique<ZevLogV2::Log>(ZevLogV2::RootNode(), "Bench", false,
                                                      ZevLogV2::ChildrenDetach::Forbid);
                log->SetLevel(0, true);
                b = VdiCommon::CreateTransport({host.thread, *log, true, server, channel.Factory(1), c_packetSize, true});
                a = VdiCommon::CreateTransport({host.thread, *log, false, client, channel.Factory(0), c_packetSize, true});
                client.transport = a.get();
                server.transport = b.get();
            });
            client.up.WaitFor(1);
            server.up.WaitFor(1);
        }
        void Send(const Utils::ByteArray& m) { a->SendData(m); }
        void EchoFromServer(std::size_t) { server.echo = true; }
    };
}
