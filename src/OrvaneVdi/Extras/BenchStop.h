#pragma once
// The stop request of the echo benchmark (StopBenchmark in VdiTranspBench.h):
// one process-wide record, under a mutex, of the message thread of the
// benchmark that runs and of a stop asked for while none ran.
//
// The benchmark's thread registers itself as it starts and unregisters as
// its benchmark goes; a stop breaks the registered thread, or, with none,
// is kept and consumed by the next registration, which then breaks its own
// thread at once. Any thread.

namespace iCore
{
    class MsgThread;
}

namespace OrvaneVdi::Extras::BenchStop
{
    // Called on `thread`; breaks it when a stop is pending.
    void Register(iCore::MsgThread& thread);
    void Unregister();
}
