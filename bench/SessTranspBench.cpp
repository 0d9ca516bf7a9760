// The session transport over a packet channel (two MbcAdapters, a client and
// a server, over the in-memory packet channel at a packet size of 1560 bytes)
// against the same bytes pushed through the channel without the transport:
// throughput one way and round-trip latency, for messages of 100 B, 16 KiB
// and 1 MiB. And Utils::Fsm::DoEvent against the size of its table.
//
// The benchmark's log nodes are switched off, so that the figures are the
// transport's own: with every level on, each packet is also dumped in hex.

#include "Support/SessionPair.h"
#include "Utils/Fsm.h"

#include <benchmark/benchmark.h>

namespace
{
    using BenchSupport::c_packetSize;
    using BenchSupport::Counter;
    using BenchSupport::EndPair;
    using BenchSupport::Host;
    using BenchSupport::SessionPair;

    Utils::ByteArray Message(std::size_t size)
    {
        Utils::ByteArray m(size, 0x5A);
        return m;
    }

    // Messages per iteration: about 1 MiB each time, at least one message.
    std::size_t Batch(std::size_t size)
    {
        return size >= (1u << 20) ? 1 : (1u << 20) / size;
    }

    // ---- the raw channel: the same bytes in packets of 1560 bytes ----

    class RawEnd : public VdiCommon::ILowLevelTransportEvents
    {
    public:
        void OnConnected(bool connected, std::size_t) override
        {
            if (connected)
            {
                up.Add(1);
            }
        }
        void OnDataRecv(const Utils::ByteArray& packet) override
        {
            if (echoUnit > 0)
            {
                m_pending += packet.Size();
                if (m_pending >= echoUnit)
                {
                    m_pending = 0;
                    SendMessage(*channel, Message(echoUnit));
                }
            }
            received.Add(packet.Size());
        }

        static void SendMessage(VdiCommon::ILowLevelTransport& to, const Utils::ByteArray& m)
        {
            for (const Utils::ByteArray& piece : m.SplitBySize(c_packetSize))
            {
                to.SendPacket(piece, [](const VdiCommon::SendDataRes&) {});
            }
        }

        VdiCommon::ILowLevelTransport* channel = nullptr;
        std::size_t echoUnit = 0;
        Counter up;
        Counter received;

    private:
        std::size_t m_pending = 0;
    };

    struct RawPair : EndPair<RawEnd, VdiCommon::ILowLevelTransport>
    {
        explicit RawPair(Host& host) : EndPair(c_packetSize)
        {
            host.Run([&] {
                log = std::make_unique<ZevLogV2::Log>(ZevLogV2::RootNode(), "BenchRaw", false,
                                                      ZevLogV2::ChildrenDetach::Forbid);
                log->SetLevel(0, true);
                a = channel.Factory(0)({host.thread, *log, client});
                b = channel.Factory(1)({host.thread, *log, server});
                client.channel = a.get();
                server.channel = b.get();
                a->Start();
                b->Start();
            });
            client.up.WaitFor(1);
            server.up.WaitFor(1);
        }
        void Send(const Utils::ByteArray& m) { RawEnd::SendMessage(*a, m); }
        void EchoFromServer(std::size_t unit) { server.echoUnit = unit; }
    };

    // Batches of messages one way; the limit of the raw channel beside the
    // session transport over it.
    template<class TPair>
    void BM_Throughput(benchmark::State& state)
    {
        Host host;
        TPair pair(host);
        const std::size_t size = static_cast<std::size_t>(state.range(0));
        const std::size_t batch = Batch(size);
        const Utils::ByteArray m = Message(size);
        std::size_t expected = 0;
        for (auto _ : state)
        {
            expected += size * batch;
            host.Run([&] {
                for (std::size_t i = 0; i < batch; ++i)
                {
                    pair.Send(m);
                }
            });
            pair.server.received.WaitFor(expected);
        }
        state.SetBytesProcessed(static_cast<int64_t>(expected));
        pair.Destroy(host);
    }

    // One message there and back at a time.
    template<class TPair>
    void BM_RoundTrip(benchmark::State& state)
    {
        Host host;
        TPair pair(host);
        const std::size_t size = static_cast<std::size_t>(state.range(0));
        pair.EchoFromServer(size);
        const Utils::ByteArray m = Message(size);
        std::size_t expected = 0;
        for (auto _ : state)
        {
            expected += size;
            host.Run([&] { pair.Send(m); });
            pair.client.received.WaitFor(expected);
        }
        state.SetBytesProcessed(static_cast<int64_t>(expected));
        pair.Destroy(host);
    }

    // ---- the state-machine engine ----

    struct EvBase : Utils::FsmBaseEvent
    {
    };
    struct EvTick : EvBase
    {
    };

    // One row per state; the current state's row is the last one, so each
    // dispatch ranks the whole table.
    void BM_FsmDoEvent(benchmark::State& state)
    {
        const int rows = static_cast<int>(state.range(0));
        Utils::Fsm<EvBase, int> fsm(rows - 1, false, {}, {}, {});
        std::size_t runs = 0;
        for (int s = 0; s < rows; ++s)
        {
            fsm.Add<EvTick>(s, Utils::FsmSpecState::_SameState_, [&runs](const EvTick&) { ++runs; });
        }
        const EvTick ev;
        for (auto _ : state)
        {
            fsm.DoEvent(ev);
        }
        benchmark::DoNotOptimize(runs);
    }
}

BENCHMARK_TEMPLATE(BM_Throughput, SessionPair)->Arg(100)->Arg(16 * 1024)->Arg(1 << 20)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Throughput, RawPair)->Arg(100)->Arg(16 * 1024)->Arg(1 << 20)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RoundTrip, SessionPair)->Arg(100)->Arg(16 * 1024)->Arg(1 << 20)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RoundTrip, RawPair)->Arg(100)->Arg(16 * 1024)->Arg(1 << 20)->UseRealTime();
BENCHMARK(BM_FsmDoEvent)->Arg(1)->Arg(8)->Arg(32)->Arg(128);
