#pragma once
// The stop request of the echo benchmark (StopBenchmark in VdiTranspBench.h):
// one process-wide record, under a mutex, of the benchmarks being started,
// the message thread of the one that runs, and a stop asked for while one
// was being started.
//
// A benchmark is announced (Starting) before its thread is made; its thread
// registers itself as it starts and unregisters as its benchmark goes. A stop
// breaks the registered thread; with none registered but one being started,
// it is kept and consumed by that registration, which then breaks its own
// thread at once; with none at all it does nothing, so it never reaches a
// benchmark started later. Any thread.

namespace iCore
{
    class MsgThread;
}

namespace OrvaneVdi::Extras::BenchStop
{
    // Called before the benchmark's thread is made; every Starting is
    // followed by one Register or one Withdraw.
    void Starting();
    // Takes back one Starting that no registration consumed (the announcer
    // itself, once its benchmark has ended or never came); a stop kept for
    // announced benchmarks goes with the last of them.
    void Withdraw();
    // Called on `thread`; breaks it when a stop is pending.
    void Register(iCore::MsgThread& thread);
    void Unregister();
}
