/*
 * Holds a timer's state and posts its event when the interval has passed. InitOwner must come
 * first, since Start and Stop go through the owner's timer manager, and an event must be bound
 * before the timer fires. SafeStart records the start and interval, Process compares them with the
 * current tick and sends a copy of the event to the owner's queue, and TryRestart arms a repeating
 * timer again.
 */
#include "iCore/MsgTimer.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/MonotonicTick.h"
#include "Platform/PlatformTypeName.h"
#include "iCore/ITimerManager.h"
#include "iCore/MsgObject.h"

#include <boost/any.hpp>

#include <exception>
#include <string>
#include <typeinfo>

namespace iCore
{
    void CheckTimerInterval(Platform::dword intervalMs)
    {
        if (intervalMs < 1 || intervalMs > MaxTimerIntervalMs)
        {
            ESS_THROW_PAYLOAD(ESS::Exception, L"Bad iCore::MsgTimer interval: " + std::to_wstring(intervalMs),
                              boost::any());
        }
    }

    std::string TimerOwnerInformation(MsgObjectBase* pOwner)
    {
        ESS_ASSERT(pOwner != 0);
        return Platform::FormatTypeidName(typeid(*pOwner).name());
    }

    namespace Detail
    {
        void MsgTimerDummyFn()
        {
        }
    }

    template<class TTag>
    MsgTimerT<TTag>::MsgTimerT()
        : m_tagEmpty(true), m_tag(), m_pOwner(nullptr), m_manager(nullptr), m_active(0), m_start(0), m_interval(0),
          m_repeat(false), m_ownerType(nullptr)
    {
    }

    template<class TTag>
    MsgTimerT<TTag>::~MsgTimerT()
    {
        if (m_manager != nullptr)
        {
            m_manager->TimerStop(this);
        }
    }

    template<class TTag>
    void MsgTimerT<TTag>::InitOwner(MsgObject* owner)
    {
        ESS_ASSERT(owner != 0);
        m_pOwner = owner;
        m_manager = &owner->GetTimerManager();
        // The owner's dynamic type now; its readable name is made only when
        // asked for.
        m_ownerType = &typeid(*owner);
    }

    template<class TTag>
    void MsgTimerT<TTag>::BindEvent(MsgBase* event)
    {
        // The event may be swapped only while the timer is inactive; reset frees the former one
        // and takes over the new one.
        AssertNotActive();
        m_event.reset(event);
    }

    template<class TTag>
    void MsgTimerT<TTag>::AssertNotActive() const
    {
        ESS_ASSERT(!m_active);
    }

    template<class TTag>
    void MsgTimerT<TTag>::Start(Platform::dword intervalMs, bool repeat)
    {
        // Checked before the manager is called, so a bad interval throws and leaves a running
        // timer as it was.
        CheckTimerInterval(intervalMs);
        m_manager->TimerStart(this, intervalMs, repeat);
    }

    template<class TTag>
    void MsgTimerT<TTag>::Stop()
    {
        m_manager->TimerStop(this);
    }

    template<class TTag>
    void MsgTimerT<TTag>::setTag(TTag tag)
    {
        m_tag = tag;
        // A separate flag marks the tag as set, so zero is a valid tag too.
        m_tagEmpty = false;
    }

    template<class TTag>
    TTag MsgTimerT<TTag>::getTag() const
    {
        ESS_ASSERT(!m_tagEmpty);
        return m_tag;
    }

    template<class TTag>
    void MsgTimerT<TTag>::CheckFatalTimeout(Platform::dword value)
    {
        if (value > 59999)
        {
            ESS_HALT(L"MsgTimerT fatal timeout; start " + std::to_wstring(m_start) + L"; interval " +
                     std::to_wstring(m_interval) + L"; current " + std::to_wstring(Platform::GetMonotonicTickCount()));
        }
    }

    template<class TTag>
    void MsgTimerT<TTag>::SafeStop()
    {
        // Start, interval and repeat flag stay as they were; TryRestart relies on the last two.
        m_active.store(0);
    }

    template<class TTag>
    void MsgTimerT<TTag>::SafeStart(Platform::dword now, Platform::dword intervalMs, bool repeat)
    {
        m_active.store(1);
        m_start = now;
        m_interval = intervalMs;
        m_repeat = repeat;
    }

    template<class TTag>
    Platform::dword MsgTimerT<TTag>::GetWaitTime(Platform::dword now)
    {
        ESS_ASSERT(m_active);
        // Unsigned subtraction survives a wrap of the tick counter: start 0xFFFFFFF0 and now 0x10
        // give 32 ms elapsed, so an interval of 100 has 68 left.
        const Platform::dword elapsed = now - m_start;
        return elapsed <= m_interval ? m_interval - elapsed : 0;
    }

    template<class TTag>
    bool MsgTimerT<TTag>::Process(Platform::dword now)
    {
        if (GetWaitTime(now) != 0)
        {
            return false;
        }
        // The mark is cleared before the post, so it is already down when the event can first run.
        SafeStop();
        SendEvent();
        return true;
    }

    template<class TTag>
    bool MsgTimerT<TTag>::TryRestart(Platform::dword now)
    {
        if (!m_repeat)
        {
            return false;
        }
        m_active.store(1);
        // The next period counts from now, so lateness is not caught up: an interval of 100
        // started at 1000 and processed at 1130 is next due at 1230, not 1200.
        m_start = now;
        return true;
    }

    template<class TTag>
    void MsgTimerT<TTag>::NotifyMsgObjectDestroyed(MsgObjectBase* object)
    {
        // An event bound to a dying object would later be copied and posted to it, so this is
        // fatal; a timer without an event passes.
        const bool blockEvent = m_event && m_event->IsDestinationTo(object);
        ESS_ASSERT(!blockEvent);
    }

    template<class TTag>
    bool MsgTimerT<TTag>::StopByThread(MsgThread& thread)
    {
        // Asked by a message thread that ends, while the owner may be in its
        // destructors on its own thread: a direct call (see the top).
        if (m_pOwner != nullptr && m_pOwner->MsgObject::IsYourThread(thread))
        {
            SafeStop();
            return true;
        }
        return false;
    }

    template<class TTag>
    std::string MsgTimerT<TTag>::DebugInfo() const
    {
        // Uses the type stored by InitOwner, not the owner itself, so the name stays right while
        // the owner is being destroyed.
        return Platform::FormatTypeidName(m_ownerType->name());
    }

    template<class TTag>
    void MsgTimerT<TTag>::SendEvent()
    {
        ESS_ASSERT(m_event.get() != 0);
        ESS_ASSERT(m_pOwner);
        // Only copies are posted, so the prototype can be copied again.
        // The owner's destruction may have begun: the post is a direct call
        // (see the top); once it is over the event is freed unrun, as the
        // owner's destruction frees every message for it.
        std::unique_ptr<MsgBase> copy(m_event->Clone());
        try
        {
            m_pOwner->MsgObject::PutMsgInQueue(copy.get());
        }
        catch (const std::exception& e)
        {
            ESS_HALT(L"PutMsgInQueue failed for owner " + ESS::ToWide(DebugInfo()) + L"\n" + ESS::ToWide(e.what()));
        }
        // The copy stays owned here until the post has returned, then is let go without being
        // deleted.
        copy.release();
    }

    // The member bodies live here, so each tag type in use needs its own instantiation.
    template class MsgTimerT<int>;
}
