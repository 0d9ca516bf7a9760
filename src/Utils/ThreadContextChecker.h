#pragma once
// Utils::ThreadContextChecker: a member that binds its owner to the thread
// that constructed it; Assert() is fatal on any other thread. The owner may
// switch the checks off (SetEmpty) on its own thread; apart from that it is
// read-only and may be read from any thread.

#include "Platform/PlatformThread.h"

namespace Utils
{
    class ThreadContextChecker
    {
    public:
        explicit ThreadContextChecker(bool checkOnDestroy = true);
        // Runs Assert() when made with checkOnDestroy.
        ~ThreadContextChecker();

        // Nothing when switched off; otherwise fatal "Current()" off the
        // bound thread.
        void Assert() const;
        // True on the bound thread; fatal "!m_empty" when switched off.
        bool Current() const;
        // Switches the checks off for good.
        void SetEmpty() { m_empty = true; }

    private:
        bool m_empty;
        Platform::Thread::ThreadID m_threadID;
        bool m_checkOnDestroy;
    };
}
