#pragma once
// iCore::MsgThreadMonitor: the report of a stuck message thread. It writes
// the thread's queue report (at most 32 messages listed) and, when the thread
// owns a profiler, the profiler's text to "ThreadMonitorCrushInfo.txt" in the
// directory of the program's own file, in Windows-1251, replacing an older
// report. Nothing in the system calls it yet; it holds no state and may be
// used from any thread. The queue is read on the thread itself, so a caller
// on another thread waits until the thread reaches the request.

#include <string>

namespace iCore
{
    class MsgThread;

    class MsgThreadMonitor
    {
    public:
        // The report file next to the program file. Lets no exception out:
        // a report that cannot be made or written is dropped.
        void OnMonitoringError(MsgThread& thread);

        // The same into `directory`.
        static void WriteReport(MsgThread& thread, const std::string& directory);
    };
}
