#include "iCore/MsgBase.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/AtomicTypes.h"
#include "Utils/DelayInit.h"
#include "Utils/ILockable.h"
#include "iCore/MsgObjectBase.h"

namespace iCore
{
    namespace
    {
        // Live messages that count themselves (MsgBase::MsgCounter).
        Utils::AtomicInt Counter;
        // Live message threads.
        Utils::AtomicInt GThreadCounter;

        // The lock of the thread count. Made by the deferred initialisation
        // and never destroyed: no message thread may exist before that.
        Utils::ILockable* GPLock = nullptr;
        Utils::DelayInit GPLockInit(GPLock, 0);

        MsgObjectBase* CheckedDestination(MsgObjectBase* pObject)
        {
            ESS_ASSERT(pObject);
            return pObject;
        }
    }

    MsgBase::MsgCounter::MsgCounter()
    {
        Counter.Inc();
    }

    MsgBase::MsgCounter::~MsgCounter()
    {
        Counter.Dec();
    }

    // The reference is counted through the destination's MessageRefs, so
    // that a timer may copy its event while the owner's destructors run
    // (MsgObjectBase).
    MsgBase::MsgBase(MsgObjectBase* destination)
        : m_destination(&CheckedDestination(destination)->m_messageRefs, destination),
          m_signature(destination->GetCheckSignature())
    {
        destination->m_liveMessages.fetch_add(1);
    }

    MsgBase::~MsgBase()
    {
        m_destination->m_liveMessages.fetch_sub(1);
    }

    void MsgBase::SignatureCheck()
    {
        if (m_signature != 0)
        {
            m_destination->SignatureCheck(m_signature);
        }
    }

    void MsgBase::CheckDestination()
    {
        ESS_ASSERT(!m_destination->getDestroyRequested());
    }

    bool MsgBase::IsDestinationTo(const MsgObjectBase* object) const
    {
        if (object == nullptr)
        {
            return m_destination.IsEmpty();
        }
        return !m_destination.IsEmpty() && m_destination.operator->() == object;
    }

    void MsgBase::CounterCheck()
    {
        ESS_ASSERT(Counter.Get() == 0);
    }

    ThreadMsgCounterChecker::ThreadMsgCounterChecker()
    {
        ESS_ASSERT(GPLock != 0);
        GPLock->lock();
        GThreadCounter.Inc();
        GPLock->unlock();
    }

    ThreadMsgCounterChecker::~ThreadMsgCounterChecker()
    {
        ESS_ASSERT(GPLock != 0);
        GPLock->lock();
        ESS_ASSERT(GThreadCounter.Get());
        if (GThreadCounter.Dec() == 0)
        {
            MsgBase::CounterCheck();
        }
        GPLock->unlock();
    }

    int ThreadMsgCounterChecker::ThreadCount()
    {
        return GThreadCounter.Get();
    }
}
