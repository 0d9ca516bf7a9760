/*
 * Carries calls to the owner's thread while the owner lives and stops them when it goes. A set
 * posting function is the mark of life: PutMsg, Alive and Add test it under the lock, and Destroy
 * clears it on the host thread. A call queued earlier can still run afterwards, so it has to ask
 * AliveSafe before touching its target. Destroy leaves the subscriber list filled, so parents must
 * call RemoveByParent before the body dies.
 */
#include "Utils/CrossThreadRefHost.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ContUtils.h"
#include "Utils/DelayInit.h"

#include <QMetaType>

namespace Utils
{
    namespace
    {
        // Lets functions without arguments travel through queued Qt
        // connections.
        void RegisterFunctionMetaType()
        {
            qRegisterMetaType<boost::function<void()>>("boost::function<void ()>");
        }

        DelayInit::Functor g_registerFunctionMetaType(RegisterFunctionMetaType, 0);
    }

    namespace CtRefImpl
    {
        HostBody::HostBody(const PutMsgFn& fn) : m_fn(fn), m_threadId(Platform::Thread::GetCurrentThreadID())
        {
            ESS_ASSERT(fn);
        }

        HostBody::~HostBody()
        {
            const LockGuard lock = GetLock();
            ESS_ASSERT(!m_fn);
            ESS_ASSERT(m_notifyList.empty());
        }

        bool HostBody::PutMsg(const boost::function<void()>& f)
        {
            ESS_ASSERT(f);
            const LockGuard lock = GetLock();
            if (!m_fn)
            {
                return false;
            }
            // Posting under the lock makes a concurrent Destroy wait, so true means the function
            // was handed over before the host was cleared.
            m_fn(f);
            return true;
        }

        bool HostBody::Alive()
        {
            const LockGuard lock = GetLock();
            return !m_fn.empty();
        }

        bool HostBody::AliveSafe()
        {
            // Only this thread changes m_fn, so it reads it without the lock.
            AssertHostThread();
            return !m_fn.empty();
        }

        LockGuard HostBody::GetLock()
        {
            return LockGuard(m_mutex);
        }

        AnyValueHolder HostBody::DestroyResult()
        {
            const LockGuard lock = GetLock();
            // Alive locks again on this thread, which works only because the mutex is recursive.
            ESS_ASSERT(!Alive());
            return m_destroyResult;
        }

        void HostBody::Add(const HostLifeTracking& tracking)
        {
            const LockGuard lock = GetLock();
            if (m_fn)
            {
                m_notifyList.push_back(tracking);
                return;
            }
            // A late subscriber is told on the calling thread, still under the lock, and is not
            // kept in the list.
            tracking.fn(m_destroyResult);
        }

        void HostBody::RemoveByParent(IBasicInterface* pParent)
        {
            ESS_ASSERT(pParent);
            const LockGuard lock = GetLock();
            RemoveAllFromCont(m_notifyList, [pParent](const HostLifeTracking& t) { return t.parent == pParent; });
        }

        void HostBody::Destroy(const AnyValueHolder& result)
        {
            const LockGuard lock = GetLock();
            AssertHostThread();
            ESS_ASSERT(m_fn);
            // Cleared before the subscribers run, so a PutMsg from one of them returns false and
            // an Add is answered at once with the result stored next.
            m_fn.clear();
            m_destroyResult = result;
            // A subscriber may remove itself while being told.
            const std::vector<HostLifeTracking> subscribers = m_notifyList;
            for (const HostLifeTracking& s : subscribers)
            {
                s.fn(result);
            }
        }

        void HostBody::AssertHostThread() const
        {
            if (m_threadId != Platform::Thread::GetCurrentThreadID())
            {
                ESS_HALT(L"m_threadId == Thread::GetCurrentThreadID()");
            }
        }
    }
}
