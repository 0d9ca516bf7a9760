/*
 * Binds a checker to the thread that constructs it, by comparing the stored thread id with the
 * caller's. Destruction can be held to the same rule.
 */
#include "Utils/ThreadContextChecker.h"

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    ThreadContextChecker::ThreadContextChecker(bool checkOnDestroy)
        : m_empty(false), m_threadID(Platform::Thread::GetCurrentThreadID()),
          m_checkOnDestroy(checkOnDestroy)
    {
    }

    ThreadContextChecker::~ThreadContextChecker()
    {
        if (m_checkOnDestroy)
        {
            Assert();
        }
    }

    void ThreadContextChecker::Assert() const
    {
        // Returns before Current is reached, because Current itself asserts that the checker is
        // not empty.
        if (m_empty)
        {
            return;
        }
        ESS_ASSERT(Current());
    }

    bool ThreadContextChecker::Current() const
    {
        ESS_ASSERT(!m_empty);
        return Platform::Thread::GetCurrentThreadID() == m_threadID;
    }
}
