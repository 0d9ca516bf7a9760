#pragma once
// The whole bridge in one process on 127.0.0.1, as the benchmarks drive it.
// Client A sends a "send" message and waits for the "recv" that comes back;
// client B, on the desktop side, turns every "recv" into a "send" of the same
// data:
//
//   bridged:  A -> WsTranspSrv -> Manager(false) -> session transport ->
//             in-memory channel -> session transport -> Manager(true) ->
//             WsTranspSrv -> B, and the same way back
//   baseline: A -> WsTranspSrv -> (the other side's thread) -> WsTranspSrv
//             -> B, and back: the same WebSocket hops and thread hops with
//             nothing of the bridge between them
//
// The bridge logs into a log root of its own without outputs: with logging
// off (every level masked) its records are not made; with logging on they
// are made (formatting and all), and written nowhere.
//
// BridgeChainRoundTrip is a whole benchmark: it builds the chain on the
// benchmark's thread, measures rounds of one message in flight and reports
// the round trip's p50 and p99 in microseconds and the messages per second,
// for the text size given as the benchmark's argument.

#include <benchmark/benchmark.h>

namespace BenchSupport
{
    // The program's name and an empty configuration, once per process.
    void BuildConfiguration();

    void BridgeChainRoundTrip(benchmark::State& state, bool bridged, bool logging);
}
