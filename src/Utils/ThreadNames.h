#pragma once
// Utils::ThreadNames: the process-wide table from thread id to thread name.
// The thread layer enters a thread when its body starts and removes it when
// the body ends; log records, deadlock reports and thread-name composition
// read it. The thread that creates the process-wide registry is entered as
// "main", and that entry is removed when that thread ends, so that a later
// thread that gets the same id can register.
//
// One process-wide instance, created on first use and never destroyed; every
// operation may be called from any thread (one recursive lock).

#include "Platform/PlatformMutex.h"
#include "Platform/PlatformThread.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace Utils
{
    class ThreadNames
    {
    public:
        using ThreadID = Platform::Thread::ThreadID;

        // A table holding the calling thread as "main".
        ThreadNames();
        ThreadNames(const ThreadNames&) = delete;
        ThreadNames& operator=(const ThreadNames&) = delete;

        // The process-wide registry, created on first use.
        static ThreadNames* InstancePtr();
        static ThreadNames& Instance();

        // Fatal "Duplicate thread ID <id>" when id is already registered.
        // An empty name is accepted.
        void Register(ThreadID id, const std::string& name);
        // Fatal "No thread ID <id>" when id is not registered.
        void Unregister(ThreadID id);

        // The registered name, or an empty string.
        std::string ThreadName(ThreadID id) const;
        std::string CurrentThreadName() const;
        std::size_t GetThreadsCount() const;

        // One line per entry, in registration order:
        // "<id right-aligned in 8>: <name or <unnamed>>\n".
        std::string OwnInfo() const;
        // The same listing over a snapshot of the registered threads, each
        // name looked up anew; skipUnnamed leaves out threads without a name
        // (also those that ended since the snapshot).
        std::string Info(bool skipUnnamed) const;

    private:
        friend class MainEntryRemover;
        // Removes the entry of id if there is one.
        void RemoveIfRegistered(ThreadID id);

        using Entry = std::pair<ThreadID, std::string>;

        std::vector<Entry> m_entries;
        mutable Platform::MutexRecursive m_mutex;
    };
}
