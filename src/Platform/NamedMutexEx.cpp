/*
 * Puts a thread check and a held flag around the lock object from CreateNamedMutex; locking,
 * unlocking and destruction all test both.
 */
#include "Platform/NamedMutexEx.h"

#include "ESS/ErrorsSubsystem.h"

namespace Platform
{
    NamedMutexEx::NamedMutexEx(const std::string& name, NamedMutexMode mode)
        : m_impl(CreateNamedMutex(name, mode)), m_name(name), m_isLockedByMe(false)
    {
        ESS_ASSERT(m_impl);
        ESS_ASSERT(!m_name.empty());
    }

    NamedMutexEx::~NamedMutexEx()
    {
        ESS_ASSERT(!m_isLockedByMe);
        m_checker.Assert();
    }

    bool NamedMutexEx::lock()
    {
        m_checker.Assert();
        ESS_ASSERT(!m_isLockedByMe);
        // A failed wait leaves the flag false, so the caller may try again.
        m_isLockedByMe = m_impl->Lock();
        return m_isLockedByMe;
    }

    bool NamedMutexEx::try_lock_for(dword ms)
    {
        m_checker.Assert();
        ESS_ASSERT(!m_isLockedByMe);
        m_isLockedByMe = m_impl->TimedLock(ms);
        return m_isLockedByMe;
    }

    bool NamedMutexEx::unlock()
    {
        m_checker.Assert();
        ESS_ASSERT(m_isLockedByMe);
        // Cleared before the release, so even a failed Unlock leaves an object that may be
        // destroyed.
        m_isLockedByMe = false;
        return m_impl->Unlock();
    }
}
