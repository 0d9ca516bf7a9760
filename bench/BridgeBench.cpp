// The whole bridge against the WebSocket legs alone, in one process on
// 127.0.0.1 (the chain: Support/BridgeChain.h). One message in flight;
// reported are round trips per second and the round trip's p50 and p99 in
// microseconds, for 100 B, 1 KiB and 64 KiB of text. BM_Bridge runs with
// logging off, BM_BridgeLogged makes the bridge's records (formatting and
// all) without writing them anywhere.

#include "Support/BridgeChain.h"

#include <benchmark/benchmark.h>

namespace
{
    void BM_Bridge(benchmark::State& state) { BenchSupport::BridgeChainRoundTrip(state, true, false); }
    void BM_BridgeLogged(benchmark::State& state) { BenchSupport::BridgeChainRoundTrip(state, true, true); }
    void BM_WebSocketLegsAlone(benchmark::State& state) { BenchSupport::BridgeChainRoundTrip(state, false, false); }
}

BENCHMARK(BM_Bridge)->Arg(100)->Arg(1024)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeLogged)->Arg(100)->Arg(1024)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebSocketLegsAlone)->Arg(100)->Arg(1024)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);
