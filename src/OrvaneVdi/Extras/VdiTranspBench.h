#pragma once
// The echo benchmark of a byte transport, by strict ping-pong. The sending
// side sends one packet of the configured size (bytes from a generator of
// seed 1, continued from packet to packet), waits until the peer echoes its
// first four bytes, and sends the next; after the configured time it
// reports "time <s> sec, send <bytes>bytes; speed <bytes>bytes/sec". The
// responder only echoes the first four bytes of every packet.
//
//  - RunBenchmark: reads the parameters from the configuration key
//    "VmwareTranspBench" (BenchParams.h), outputs "Running for <n>
//    seconds..." or "Run benchmark responser...", runs the benchmark and
//    outputs "Result: <text>". It blocks until the benchmark has ended.
//  - ExecBenchmark: runs one benchmark on the message thread "TranspBench"
//    and returns its result text once that thread has stopped.
//  - StopBenchmark: ends the running benchmark (a responder never ends by
//    itself), or one whose start is under way as it starts; with neither it
//    does nothing. The one who ends the channel calls it before waiting for
//    the benchmark.
//  - BenchmarkStart: one RunBenchmark that its holder may start later (the
//    plug-in's starts after a delay). Its Stop cancels the start when it has
//    not begun, and otherwise ends its benchmark however far the start has
//    come; it never reaches a later benchmark. Run announces the benchmark
//    (BenchStop.h) under the mutex that Stop takes, so a stop comes either
//    before the start or after the announcement, never in between. Run and
//    Stop run on any threads.
//
// A failed run never ends the process: a state change after the start, an
// echo shorter than four bytes or one that does not carry the last packet's
// identifier ends the sender's run with that check's text as its result,
// logged as an error. A responder drops a short packet with a warning.
//
// The factory runs on the benchmark's thread, which the transport then
// belongs to. RunBenchmark and ExecBenchmark run on any thread that may
// block; StopBenchmark on any thread.

#include "MediaBridgeControl/IMbcTransp.h"
#include "OrvaneVdi/Extras/BenchParams.h"

#include <boost/function.hpp>

#include <memory>
#include <mutex>
#include <string>

namespace ZevLogV2
{
    class Log;
}

namespace OrvaneVdi::Extras
{
    using CreateTranspFn = boost::function<std::shared_ptr<MediaBridgeControl::IMbcTransp>(
        ZevLogV2::Log&, MediaBridgeControl::IMbcTranspEvents&)>;
    using BenchLogFn = boost::function<void(const std::string&)>;

    void RunBenchmark(const CreateTranspFn& transpFn, const BenchLogFn& logFn);
    std::wstring ExecBenchmark(const CreateTranspFn& transpFn, const BenchParams& params);
    void StopBenchmark();

    class BenchmarkStart
    {
    public:
        BenchmarkStart() = default;
        BenchmarkStart(const BenchmarkStart&) = delete;
        BenchmarkStart& operator=(const BenchmarkStart&) = delete;

        // RunBenchmark, unless Stop came first; blocks until it has ended.
        void Run(const CreateTranspFn& transpFn, const BenchLogFn& logFn);
        void Stop();

    private:
        std::mutex m_mutex;
        bool m_stopped = false;
    };
}
