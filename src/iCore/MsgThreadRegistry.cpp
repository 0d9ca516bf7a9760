/*
 * Keeps one locked map from operating-system thread ID to message thread. Register, Unregister and
 * Lookup all use the caller's own ID, so a tracker must be destroyed on the thread that made it,
 * and a thread can find only its own entry. The lock covers the map, not the MsgThread behind a
 * returned pointer.
 */
#include "iCore/MsgThreadRegistry.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformMutex.h"
#include "Platform/PlatformThread.h"
#include "Utils/LockGuard.h"

#include <map>

namespace iCore
{
    namespace
    {
        class Reg
        {
        public:
            // Created on first use and never destroyed: message threads of a
            // host may still end after static destruction began.
            static Reg& Inst()
            {
                static Reg* const reg = new Reg();
                return *reg;
            }

            void Register(MsgThread& thread)
            {
                Utils::LockGuard lock(m_lock);
                const Platform::Thread::ThreadID id = Platform::GetCurrentThreadID();
                // For a new ID operator[] inserts null, which passes; a second tracker on the same
                // thread stops here instead of overwriting the first entry.
                ESS_ASSERT(m_map[id] == 0);
                m_map[id] = &thread;
            }

            void Unregister()
            {
                Utils::LockGuard lock(m_lock);
                const auto i = m_map.find(Platform::GetCurrentThreadID());
                ESS_ASSERT(i != m_map.end());
                // Thread IDs can be reused by the system, so an entry left behind would make a
                // later thread look like this one.
                m_map.erase(i);
            }

            MsgThread* Lookup()
            {
                Utils::LockGuard lock(m_lock);
                const auto i = m_map.find(Platform::GetCurrentThreadID());
                return i == m_map.end() ? nullptr : i->second;
            }

        private:
            Platform::Mutex m_lock;
            std::map<Platform::Thread::ThreadID, MsgThread*> m_map;
        };
    }

    MsgThreadTracker::MsgThreadTracker(MsgThread& thread)
    {
        Reg::Inst().Register(thread);
    }

    MsgThreadTracker::~MsgThreadTracker()
    {
        Reg::Inst().Unregister();
    }

    MsgThread* CurrentMsgThreadPtr()
    {
        return Reg::Inst().Lookup();
    }

    MsgThread& CurrentMsgThread()
    {
        MsgThread* p = CurrentMsgThreadPtr();
        ESS_ASSERT(p);
        return *p;
    }
}
