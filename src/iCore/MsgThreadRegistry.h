#pragma once
// The process-wide registry of message threads: which iCore::MsgThread runs
// on which operating-system thread, so that code running on a message thread
// finds its own thread. A message thread registers itself (through a
// MsgThreadTracker) for the time its body runs. Lookups from any thread.

namespace iCore
{
    class MsgThread;

    // Registers `thread` for the calling operating-system thread for the
    // tracker's lifetime; fatal "m_map[id] == 0" when one is registered.
    class MsgThreadTracker
    {
    public:
        explicit MsgThreadTracker(MsgThread& thread);
        // Fatal "i != m_map.end()" when the calling thread has no entry.
        ~MsgThreadTracker();
        MsgThreadTracker(const MsgThreadTracker&) = delete;
        MsgThreadTracker& operator=(const MsgThreadTracker&) = delete;
    };

    // The message thread registered for the calling thread, or null.
    MsgThread* CurrentMsgThreadPtr();
    // The same; fatal "p" off a message thread.
    MsgThread& CurrentMsgThread();
}
