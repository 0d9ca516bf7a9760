/*
 * Ties an object to one message thread and sends its messages, tasks and delayed functors there.
 * Init draws the signature and registers the object; the destructor undoes the registration on
 * that same thread, handing the work over and waiting when a relaxed thread's object dies
 * elsewhere. Two flags make the posting methods refuse messages during that hand-over. A delayed
 * functor takes two steps: its timer's event reaches DelayTimer, which posts RunItem, which calls
 * the functor.
 */
#include "iCore/MsgObject.h"

#include "Platform/PlatformThread.h"
#include "iCore/MsgThreadRegistry.h"
#include "iCore/MsgTimer.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <vector>

namespace iCore
{
    namespace
    {
        // Read when a hand-over begins its wait, so a change leaves a running wait alone.
        std::atomic<Platform::dword> g_destroyHandOverTimeoutMs{10000};
    }

    Platform::dword DestroyHandOverTimeoutMs()
    {
        return g_destroyHandOverTimeoutMs.load();
    }

    Platform::dword SetDestroyHandOverTimeoutMs(Platform::dword ms)
    {
        return g_destroyHandOverTimeoutMs.exchange(ms);
    }

    // The delayed functors of one object: each item has its own timer whose
    // event (DelayTimer) posts the item's run. Touched on the object's
    // thread only, except its destruction with the object.
    class MsgObject::DelayRunner
    {
    public:
        explicit DelayRunner(MsgObject& owner) : m_owner(owner) {}

        void Add(const boost::function<void()>& fn, int delayMs, bool repeat)
        {
            ESS_ASSERT(fn);
            // Checked before the cast to the unsigned interval, where -1 would become a huge
            // delay.
            ESS_ASSERT(delayMs > 0);
            // The item's timer starts in its constructor; when Start throws,
            // nothing is added.
            m_list.push_back(std::make_unique<Item>(m_owner, fn, delayMs, repeat));
        }

        void RunItem(IMsgTimer* timer)
        {
            // The timer's address identifies the item; it stays fixed while the vector grows,
            // because the vector holds pointers to items.
            const auto i = std::find_if(m_list.begin(), m_list.end(),
                                        [timer](const std::unique_ptr<Item>& item) { return &item->m_timer == timer; });
            ESS_ASSERT(i != m_list.end());
            Item* item = i->get();

            // A one-shot item goes when its functor returns or throws.
            struct EraseGuard
            {
                DelayRunner& runner;
                // Kept instead of the iterator: the functor may call RunDelayed, whose push_back
                // can reallocate m_list and invalidate i, while the item itself does not move.
                // Erase therefore searches again.
                Item* item;
                ~EraseGuard()
                {
                    if (!item->m_repeat)
                    {
                        runner.Erase(item);
                    }
                }
            } guard{*this, item};

            item->m_fn();
        }

    private:
        struct Item
        {
            Item(MsgObject& owner, const boost::function<void()>& fn, int delayMs, bool repeat)
                : m_timer(&owner, &MsgObject::OnDelayTimer), m_fn(fn), m_repeat(repeat)
            {
                // The timer may fire before Add has listed the item, but its event waits for the
                // object's thread, which is still busy in Add, so RunItem finds the item.
                m_timer.Start(static_cast<Platform::dword>(delayMs), repeat);
            }

            MsgTimerT<int> m_timer;
            boost::function<void()> m_fn;
            bool m_repeat;
        };

        void Erase(Item* item)
        {
            const auto i = std::find_if(m_list.begin(), m_list.end(),
                                        [item](const std::unique_ptr<Item>& e) { return e.get() == item; });
            if (i != m_list.end())
            {
                m_list.erase(i);
            }
        }

        MsgObject& m_owner;
        std::vector<std::unique_ptr<Item>> m_list;
    };

    // The thread reference is made in place: one count taken, not a
    // temporary's and a copy's.
    MsgObject::MsgObject(MsgThread& thread, ThreadOwnershipMode mode) : m_thread(&thread, &thread), m_threadOwned(false)
    {
        Init(thread, mode);
    }

    MsgObject::MsgObject(ThreadOwnershipMode mode) : MsgObject(CurrentMsgThread(), mode) {}

    void MsgObject::Init(MsgThread& thread, ThreadOwnershipMode mode)
    {
        int signature = 0;
        // MsgBase::SignatureCheck skips the comparison for a recorded 0, and a destroyed object
        // holds 0, so a live object must not draw it.
        do
        {
            signature = thread.GenerateCheckSignature();
        } while (signature == 0);
        m_checkSignature.AtomicStore(signature);

        thread.MsgObjectCreated(ModuleKey());
        CheckContext();
        ESS_ASSERT(m_thread->IsRunning());
        if (mode == OwnedByThread)
        {
            thread.AddObjectToDestroyList(this, ModuleKey());
            m_threadOwned = true;
        }
    }

    MsgObject::~MsgObject()
    {
        MsgThread& thread = getMsgThread();
        const bool strict = thread.IsStrict();
        CheckContext();
        if (m_threadOwned)
        {
            thread.RemoveObjectFromDestroyList(this, ModuleKey());
        }
        // The item timers target this object, so they are destroyed before the thread is told that
        // it is gone.
        m_delayRunner.reset();

        // A relaxed thread that has stopped would not run a handed-over task, and the wait below
        // would only time out.
        if (!strict && !thread.IsRunning())
        {
            return;
        }
        if (Platform::GetCurrentThreadID() == thread.getID())
        {
            thread.MsgObjectDestroyed(this, ModuleKey());
            return;
        }

        // Relaxed thread, destroyed from another thread: the clean-up runs on
        // the object's own thread while this thread waits.
        m_destroyRequested.Set(true);
        m_destroyProcessed.Set(false);
        // Shared with the task, so the event outlives whichever side lets go first.
        auto event = boost::make_shared<ThreadSyncEvent>(true);
        AsyncExecuteDestroy(event, ModuleKey());
        if (!event->Wait(DestroyHandOverTimeoutMs()))
        {
            ESS_ASSERT(0 && "Wait fail!");
        }
        ESS_ASSERT(m_destroyProcessed.Get());
    }

    void MsgObject::AsyncExecuteDestroy(boost::shared_ptr<ThreadSyncEvent> event, ModuleKey key)
    {
        getMsgThread().RunAsyncTask(boost::make_shared<AsyncExecuteDestroyTask>(this, std::move(event), key));
    }

    // Runs on the object's thread while the destructor waits. The flag is set first because the
    // destructor asserts it on waking. Ready comes last because the destructor may then finish, so
    // no member may be touched after it.
    void MsgObject::OnDestroy(boost::shared_ptr<ThreadSyncEvent> syncEvent, ModuleKey key)
    {
        m_destroyProcessed.Set(true);
        ESS_ASSERT(syncEvent.get() != 0);
        getMsgThread().MsgObjectDestroyed(this, key);
        ThreadSyncEvent::Ready(syncEvent);
    }

    ITimerManager& MsgObject::GetTimerManager()
    {
        return getMsgThread().GetTimerManager();
    }

    bool MsgObject::IsYourThread(MsgThread& thread) const
    {
        return &thread == m_thread.operator->();
    }

    MsgThread& MsgObject::getMsgThread() const
    {
        return *m_thread;
    }

    void MsgObject::PutMsgInQueue(MsgBase* msg)
    {
        PutMsgToThread(msg, true, ModuleKey());
    }

    // When a check throws, pMsg is neither queued nor deleted here and stays the caller's.
    void MsgObject::PutMsgToThread(MsgBase* pMsg, bool throwIfDestroyed, ModuleKey key)
    {
        CondAssertNotDestroyReq(throwIfDestroyed, key);
        CondAssertNotDestroyed(throwIfDestroyed, key);
        ESS_ASSERT(pMsg);
        getMsgThread().PutMsg(pMsg);
    }

    void MsgObject::Post(std::unique_ptr<MsgBase> msg)
    {
        const ModuleKey key;
        CondAssertNotDestroyReq(false, key);
        CondAssertNotDestroyed(false, key);
        getMsgThread().PutMsg(msg, key);
    }

    void MsgObject::CondAssertNotDestroyReq(bool throwException, ModuleKey) const
    {
        if (!m_destroyRequested.Get())
        {
            return;
        }
        if (throwException)
        {
            ESS_THROW_PAYLOAD(ESS::Exception, L"Destroy requested", boost::any());
        }
        ESS_HALT(L"Destroy requested");
    }

    void MsgObject::CondAssertNotDestroyed(bool throwException, ModuleKey) const
    {
        if (!m_destroyProcessed.Get())
        {
            return;
        }
        if (throwException)
        {
            ESS_THROW_PAYLOAD(ESS::Exception, L"Destroy processed", boost::any());
        }
        ESS_HALT(L"Destroy processed");
    }

    // Only strict threads tie an object to their context; objects of relaxed threads may be
    // destroyed elsewhere.
    void MsgObject::CheckContext() const
    {
        if (getMsgThread().IsStrict())
        {
            ESS_ASSERT(getMsgThread().InCurrentThreadContext());
        }
    }

    void MsgObject::AsyncDeleteSelf()
    {
        getMsgThread().AsyncDelete(this);
    }

    // The task gets only the flag's address, so the flag must outlive it.
    void MsgObject::AsyncSetReadyForDeleteFlag(Utils::AtomicBool& flag)
    {
        getMsgThread().RunAsyncTask(boost::make_shared<AsyncSetReadyForDeleteFlagTask>(&flag));
    }

    void MsgObject::RunDelayed(const boost::function<void()>& fn, int delayMs, bool repeat, ModuleKey)
    {
        if (!m_delayRunner)
        {
            m_delayRunner = std::make_unique<DelayRunner>(*this);
        }
        m_delayRunner->Add(fn, delayMs, repeat);
    }

    void MsgObject::DelayTimer(IMsgTimer* timer, ModuleKey)
    {
        DelayRunner* px = m_delayRunner.get();
        ESS_ASSERT(px != 0);
        // The functor runs in a later message, not inside the timer's event; px stays valid until
        // the destructor resets the runner.
        PutFunctor(boost::bind(&DelayRunner::RunItem, px, timer));
    }
}
