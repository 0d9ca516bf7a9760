#pragma once
// What the program tells its log about itself and its threads:
//  - AppUtils::LogImportantInfo: one "Important" record on the root node with
//    the system, the build, the command line, the user, the time zone, the
//    process id, the build page, debug mode and the Qt version;
//  - AppUtils::ThreadsSnapshot: the process's threads with the names the
//    program gave them, and its text.
//
// No shared state; any thread.

#include "Platform/PlatformThread.h"

#include <QString>

#include <string>
#include <vector>

namespace AppUtils
{
    void LogImportantInfo();

    class ThreadsSnapshot
    {
    public:
        struct Thread
        {
            Platform::Thread::ThreadID id;
            std::string name;       // empty: a thread the program did not name
        };

        // The platform's listing of the threads, each with its registered
        // name; none where the platform cannot list threads (Linux).
        ThreadsSnapshot();
        explicit ThreadsSnapshot(std::vector<Thread> threads) : m_threads(std::move(threads)) {}

        // "no thread info" for an empty list; else "Threads: user N, system
        // M", and unless brief the system threads' ids and the user threads'
        // "id: name" lines.
        QString Info(bool brief) const;

        const std::vector<Thread>& Threads() const { return m_threads; }

    private:
        std::vector<Thread> m_threads;
    };
}
