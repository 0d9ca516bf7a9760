#pragma once
// iCore::MsgObject: the base of every long-lived object. A message object is
// bound for its whole life to one iCore::MsgThread; all work reaches it as
// messages run on that thread one at a time, so its own state needs no lock.
//
// Ownership: OwnedByCreator objects are destroyed by their owner; an
// OwnedByThread object stands on its thread's destroy list and is deleted by
// the thread when it stops, unless destroyed on the thread before. An object
// of a strict thread (every thread of the system) is made and destroyed only
// on its thread. An object of a relaxed thread may be destroyed from another
// thread: the clean-up is handed to its own thread, waiting up to 10000 ms.
//
// Posting (PutMsg, PutFunctor, RunFunctor, PutMsgInQueue) is allowed from any
// thread until the object's destruction has begun; the posted work runs on the
// object's thread. A functor with a positive delay runs after that delay, once
// or repeatedly until the object is destroyed.
//
// Members that take an iCore::ModuleKey serve the module's other classes
// only (the posting guard, the destroy hand-over, the delayed functors).

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTypes.h"
#include "Utils/Mutexed.h"
#include "Utils/SafeRef.h"
#include "Utils/ThreadSyncEvent.h"
#include "iCore/MsgObjectBase.h"
#include "iCore/MsgTemplates.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgTimer.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>

namespace iCore
{
    using ThreadSyncEvent = Utils::ThreadSyncEvent;

    class IMsgTimer;

    // How long a destruction from another thread waits for the object's own
    // thread to run the clean-up before it gives up fatally: 10000 ms. The
    // system never changes it; a test may shorten it (returns the old value).
    Platform::dword DestroyHandOverTimeoutMs();
    Platform::dword SetDestroyHandOverTimeoutMs(Platform::dword ms);

    class MsgObject : public MsgObjectBase
    {
    public:
        enum ThreadOwnershipMode
        {
            OwnedByCreator = 0,
            OwnedByThread = 1,
        };

        // The object's delayed functors (created on first use, on the thread).
        class DelayRunner;

        // Binds the object to `thread`, which must run; OwnedByThread puts it
        // on the thread's destroy list (on the thread only).
        explicit MsgObject(MsgThread& thread, ThreadOwnershipMode mode = OwnedByCreator);
        // The same on the message thread running on the calling thread.
        explicit MsgObject(ThreadOwnershipMode mode = OwnedByCreator);
        ~MsgObject() override;

        ITimerManager& GetTimerManager() override;
        bool getDestroyRequested() const override { return m_destroyRequested.Get(); }
        // Final: timers call these two directly (MsgTimerT).
        void PutMsgInQueue(MsgBase* msg) final;
        bool IsYourThread(MsgThread& thread) const final;

        MsgThread& getMsgThread() const;

        // The one way in: the posting guard, then MsgThread::PutMsg, which
        // takes the message over on success. With throwIfDestroyed a begun
        // destruction throws ("Destroy requested" / "Destroy processed") and
        // the message stays with the caller; without it that is fatal.
        void PutMsgToThread(MsgBase* msg, bool throwIfDestroyed, ModuleKey);
        void CondAssertNotDestroyReq(bool throwException, ModuleKey) const;
        void CondAssertNotDestroyed(bool throwException, ModuleKey) const;
        // On a strict thread: fatal off the object's thread.
        void CheckContext() const;

        // Deletes the object later, on its thread.
        void AsyncDeleteSelf();
        // flag becomes true on the object's thread after everything queued
        // there before.
        void AsyncSetReadyForDeleteFlag(Utils::AtomicBool& flag);
        // The two halves of the destroy hand-over; nothing else calls them.
        void AsyncExecuteDestroy(boost::shared_ptr<ThreadSyncEvent> event, ModuleKey);
        void OnDestroy(boost::shared_ptr<ThreadSyncEvent> event, ModuleKey);

        // A member-call message for owner (the object itself or another
        // object of the same thread); the caller owns the result.
        template<class TOwner, class TFn, class TParam>
        static MsgBase* CreateMsg(TOwner owner, TFn fn, TParam param, bool keepParam)
        {
            return new MsgParam<TOwner, TFn, TParam>(owner, fn, std::move(param), keepParam);
        }
        template<class TOwner, class TFn>
        static MsgBase* CreateMsg(TOwner owner, TFn fn)
        {
            return new MsgSimple<TOwner, TFn>(owner, fn);
        }

        template<class TOwner, class TFn, class TParam>
        void PutMsg(TOwner owner, TFn fn, TParam param, bool keepParam)
        {
            Post(std::unique_ptr<MsgBase>(CreateMsg(owner, fn, std::move(param), keepParam)));
        }
        template<class TOwner, class TFn>
        void PutMsg(TOwner owner, TFn fn)
        {
            Post(std::unique_ptr<MsgBase>(CreateMsg(owner, fn)));
        }

        // Posted functors: any callable without arguments.
        template<class F>
        MsgBase* CreateFunctorMsg(F fn)
        {
            return CreateMsg(static_cast<MsgObject*>(this), &MsgObject::Function<F>, std::move(fn), true);
        }
        template<class F>
        void PutFunctor(F fn)
        {
            Post(std::unique_ptr<MsgBase>(CreateFunctorMsg(std::move(fn))));
        }
        // delayMs <= 0: posted at once (repeat ignored). Otherwise fn runs
        // delayMs after the posted message reached the object's thread, once
        // or every delayMs. A delay above the timer maximum throws here.
        template<class F>
        void PutFunctor(F fn, int delayMs, bool repeat)
        {
            if (delayMs <= 0)
            {
                PutFunctor(std::move(fn));
                return;
            }
            CheckTimerInterval(static_cast<Platform::dword>(delayMs));
            boost::function<void()> delayed(std::move(fn));
            PutFunctor([this, delayed, delayMs, repeat] { RunDelayed(delayed, delayMs, repeat, ModuleKey()); });
        }
        template<class F>
        void RunFunctor(F fn, int delayMs, bool repeat)
        {
            PutFunctor(std::move(fn), delayMs, repeat);
        }

        // On the object's thread: hands fn to the delayed functors.
        void RunDelayed(const boost::function<void()>& fn, int delayMs, bool repeat, ModuleKey);
        // The event of every delayed functor's timer.
        void DelayTimer(IMsgTimer* timer, ModuleKey);

    private:
        void Init(MsgThread& thread, ThreadOwnershipMode mode);
        // The handler the delayed functors' timers are made with.
        void OnDelayTimer(IMsgTimer* timer) { DelayTimer(timer, ModuleKey()); }
        // The posting guard in its fatal form, then the post; a message that
        // is not queued is freed.
        void Post(std::unique_ptr<MsgBase> msg);

        // The member every functor message calls.
        template<class F>
        void Function(F& fn)
        {
            fn();
        }

        Utils::SafeRef<MsgThread> m_thread;
        Utils::AtomicBool m_destroyRequested;
        Utils::AtomicBool m_destroyProcessed;
        std::unique_ptr<DelayRunner> m_delayRunner;
        bool m_threadOwned;
    };

    // A message object owned by the message thread it is made on.
    class MsgObjectThreadOwned : public MsgObject
    {
    public:
        MsgObjectThreadOwned() : MsgObject(OwnedByThread) {}
    };

    // Runs the destroy hand-over's second half on the object's thread.
    class AsyncExecuteDestroyTask : public MsgThread::AsyncTask
    {
    public:
        AsyncExecuteDestroyTask(MsgObject* object, boost::shared_ptr<ThreadSyncEvent> event, ModuleKey key)
            : m_object(object), m_event(std::move(event)), m_key(key)
        {
        }
        void Execute() override { m_object->OnDestroy(m_event, m_key); }

    private:
        MsgObject* m_object;
        boost::shared_ptr<ThreadSyncEvent> m_event;
        ModuleKey m_key;
    };

    class AsyncSetReadyForDeleteFlagTask : public MsgThread::AsyncTask
    {
    public:
        explicit AsyncSetReadyForDeleteFlagTask(Utils::AtomicBool* flag) : m_flag(flag) {}
        void Execute() override { m_flag->Set(true); }

    private:
        Utils::AtomicBool* m_flag;
    };
}
