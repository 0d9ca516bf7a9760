#pragma once
// iCore::MsgTimerT: a timer that belongs to one owner object living on a
// message thread. When it expires, the timer thread posts a copy of its event
// message into the owner's queue, so the owner's handler runs on the owner's
// thread with the timer as its argument. Only MsgTimerT<int> is used.
//
// The owner holds the timer (usually as a member) and starts and stops it;
// Start, Stop and the destructor go through the timer thread's lock and may
// be called from any thread (not while holding a message queue's lock).
// Stop only prevents later postings: an event posted before it still runs.
//
// The timer may fire after its owner's destruction has begun: the owner's
// derived destructors run, on the owner's thread, before the one that holds
// the timer stops it. By then they have rewritten the owner's virtual tables,
// so on the timer thread the timer never calls the owner through them: it
// posts through iCore::MsgObject's own PutMsgInQueue and answers
// StopByThread with its IsYourThread, both called directly (the two are
// final), and the event's copy counts its reference without them
// (iCore::MsgObjectBase). What those calls read (the thread reference, set
// at construction, and the atomic destroy flags) lives until the timer has
// stopped.

#include "Platform/PlatformTypes.h"
#include "iCore/IMsgTimer.h"
#include "iCore/MsgObjectBase.h"
#include "iCore/MsgTemplates.h"

#include <atomic>
#include <memory>
#include <string>
#include <typeinfo>

namespace iCore
{
    class ITimerManager;
    class MsgObject;

    // The longest timer interval: 15 days.
    constexpr Platform::dword MaxTimerIntervalMs = 1296000000;

    // Throws ESS::Exception "Bad iCore::MsgTimer interval: <n>" unless the
    // interval lies in 1 .. MaxTimerIntervalMs.
    void CheckTimerInterval(Platform::dword intervalMs);

    // The readable name of the owner's dynamic type; fatal "pOwner != 0".
    std::string TimerOwnerInformation(MsgObjectBase* owner);

    namespace Detail
    {
        // Called by every timer's constructor once its owner is bound and
        // before its event is made; does nothing. One place where a debugger
        // stops at the making of any timer, whatever its owner type.
        void MsgTimerDummyFn();
    }

    template<class TTag>
    class MsgTimerT : public IMsgTimer
    {
    public:
        // handler is called on the owner's thread with this timer. The
        // owner is an iCore::MsgObject or derives from it.
        template<class TOwner, class TArg>
        MsgTimerT(TOwner* owner, void (TOwner::*handler)(TArg*)) : MsgTimerT()
        {
            InitOwner(owner);
            Detail::MsgTimerDummyFn();
            BindEvent(new MsgParam<TOwner*, void (TOwner::*)(TArg*), MsgTimerT*>(owner, handler, this, true));
        }

        // Stops the timer, then frees the event.
        ~MsgTimerT() override;
        MsgTimerT(const MsgTimerT&) = delete;
        MsgTimerT& operator=(const MsgTimerT&) = delete;

        // Starts, or restarts from now. An interval outside 1 .. 1296000000
        // throws (CheckTimerInterval) and changes nothing.
        void Start(Platform::dword intervalMs, bool repeat);
        void Stop();
        bool Enabled() const { return m_active.load() != 0; }
        bool Repeated() const { return m_repeat; }

        void setTag(TTag tag);
        // Fatal "!m_tagEmpty" before any setTag.
        TTag getTag() const;
        // Leaves the tag as it is.
        void ClearTag() {}

        // Replaces the event message; fatal "!m_active" while started.
        void BindEvent(MsgBase* event);
        // Fatal report of a timer that has been late beyond 59999 ms.
        void CheckFatalTimeout(Platform::dword value);

    private:
        MsgTimerT();
        void InitOwner(MsgObject* owner);
        void AssertNotActive() const;
        void SendEvent();

        void SafeStop() override;
        void SafeStart(Platform::dword now, Platform::dword intervalMs, bool repeat) override;
        Platform::dword GetWaitTime(Platform::dword now) override;
        bool Process(Platform::dword now) override;
        bool TryRestart(Platform::dword now) override;
        void NotifyMsgObjectDestroyed(MsgObjectBase* object) override;
        bool StopByThread(MsgThread& thread) override;
        std::string DebugInfo() const override;

        bool m_tagEmpty;
        TTag m_tag;
        std::unique_ptr<MsgBase> m_event;
        MsgObject* m_pOwner;
        ITimerManager* m_manager;
        std::atomic<int> m_active;
        Platform::dword m_start;
        Platform::dword m_interval;
        bool m_repeat;
        // The owner's dynamic type when the timer was made: the debug text.
        const std::type_info* m_ownerType;
    };

    extern template class MsgTimerT<int>;
}
