/*
 * Keeps pairs of thread id and name in a vector behind one recursive mutex and answers look-ups
 * and listings from it. The first InstancePtr call creates the table, enters its own thread as
 * "main" and leaves a thread-local object there that takes the entry out when that thread ends.
 * Other threads come in through Register and leave through Unregister, which halt on an id that is
 * already present or absent.
 */
#include "Utils/ThreadNames.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/DelayInit.h"
#include "Utils/LockGuard.h"

#include <fmt/format.h>

#include <algorithm>

namespace Utils
{
    namespace
    {
        // Set once by InstancePtr and never cleared; MainEntryRemover reads it directly, since the
        // registry exists before any remover does.
        ThreadNames* g_pThreadNames = nullptr;

        // Linear search; the caller holds the mutex for as long as it uses the iterator. Being a
        // template, it serves the const methods as well as those that change the table.
        template<class TEntries>
        auto FindEntry(TEntries& entries, ThreadNames::ThreadID id)
        {
            return std::find_if(entries.begin(), entries.end(),
                                [id](const auto& e) { return e.first == id; });
        }

        // The application start-up creates the registry before any other
        // deferred initialiser runs, so its thread becomes "main".
        void CreateRegistry()
        {
            ThreadNames::InstancePtr();
        }

        DelayInit::Functor g_createRegistry(CreateRegistry, -20);

        // Pads but never cuts: id text "1234" with name "main" gives four spaces and then "1234:
        // main", while an id longer than 8 characters pushes the colon right.
        std::string ListingLine(ThreadNames::ThreadID id, const std::string& name)
        {
            return fmt::format("{:>8}: {}\n", Platform::Thread::ThreadIdToStr(id),
                               name.empty() ? std::string("<unnamed>") : name);
        }
    }

    // Lives in thread-local storage of the thread that created the
    // process-wide registry; when that thread ends, its "main" entry goes, so
    // that the id, which the system reuses, can be registered again.
    class MainEntryRemover
    {
    public:
        explicit MainEntryRemover(ThreadNames::ThreadID id) : m_id(id) {}
        // Not Unregister, which would halt if the entry had already been taken out.
        ~MainEntryRemover() { g_pThreadNames->RemoveIfRegistered(m_id); }

    private:
        ThreadNames::ThreadID m_id;
    };

    ThreadNames::ThreadNames()
    {
        m_entries.emplace_back(Platform::GetCurrentThreadID(), "main");
    }

    ThreadNames* ThreadNames::InstancePtr()
    {
        // Created once, also when two threads come first at the same time,
        // and never destroyed: threads may still look names up while the
        // process exits.
        static ThreadNames* const instance = [] {
            g_pThreadNames = new ThreadNames();
            // Only the creating thread passes here, so no other thread gets a remover. The pointer
            // must be set first, as the remover's destructor goes through it.
            thread_local MainEntryRemover remover(Platform::GetCurrentThreadID());
            return g_pThreadNames;
        }();
        return instance;
    }

    ThreadNames& ThreadNames::Instance()
    {
        ThreadNames* p = InstancePtr();
        ESS_ASSERT(p != 0);
        return *p;
    }

    void ThreadNames::Register(ThreadID id, const std::string& name)
    {
        LockGuard lock(m_mutex);
        if (FindEntry(m_entries, id) != m_entries.end())
        {
            ESS_HALT(ESS::ToWide("Duplicate thread ID " + Platform::Thread::ThreadIdToStr(id)));
        }
        m_entries.emplace_back(id, name);
    }

    void ThreadNames::Unregister(ThreadID id)
    {
        LockGuard lock(m_mutex);
        const auto i = FindEntry(m_entries, id);
        if (i == m_entries.end())
        {
            ESS_HALT(ESS::ToWide("No thread ID " + Platform::Thread::ThreadIdToStr(id)));
        }
        m_entries.erase(i);
    }

    void ThreadNames::RemoveIfRegistered(ThreadID id)
    {
        LockGuard lock(m_mutex);
        const auto i = FindEntry(m_entries, id);
        if (i != m_entries.end())
        {
            m_entries.erase(i);
        }
    }

    std::string ThreadNames::ThreadName(ThreadID id) const
    {
        LockGuard lock(m_mutex);
        const auto i = FindEntry(m_entries, id);
        // An empty result stands both for an unknown id and for an entry with an empty name. The
        // name is copied while the lock is still held.
        return i == m_entries.end() ? std::string() : i->second;
    }

    std::string ThreadNames::CurrentThreadName() const
    {
        return ThreadName(Platform::GetCurrentThreadID());
    }

    std::size_t ThreadNames::GetThreadsCount() const
    {
        LockGuard lock(m_mutex);
        return m_entries.size();
    }

    std::string ThreadNames::OwnInfo() const
    {
        LockGuard lock(m_mutex);
        std::string text;
        for (const Entry& e : m_entries)
        {
            text += ListingLine(e.first, e.second);
        }
        return text;
    }

    std::string ThreadNames::Info(bool skipUnnamed) const
    {
        std::vector<ThreadID> snapshot;
        {
            // Only the ids are copied under this lock. ThreadName locks anew for each, so a thread
            // that leaves in between is listed as "<unnamed>", or left out with skipUnnamed.
            LockGuard lock(m_mutex);
            for (const Entry& e : m_entries)
            {
                snapshot.push_back(e.first);
            }
        }
        std::string text;
        for (ThreadID id : snapshot)
        {
            const std::string name = ThreadName(id);
            if (!name.empty() || !skipUnnamed)
            {
                text += ListingLine(id, name);
            }
        }
        return text;
    }
}
