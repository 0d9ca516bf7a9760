/*
 * Runs a message loop on a thread of its own and cleans up after the objects bound to it. Posts
 * from other threads enter m_incomingQueue under m_mutex, while posts from the thread itself go
 * straight to m_quickQueue, which the loop drains without a lock. Run starts the thread and
 * returns once it accepts posts; a break ends the loop, and BodyProper then takes deferred
 * deletions, owned objects, queued messages and the async tasker down in a fixed order. The
 * destroy lists and the scans for a destroyed object's messages belong to the running thread.
 */
#include "iCore/MsgThread.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTryCatch.h"
#include "Utils/ExecuterWrapper.h"
#include "Utils/FuncRAII.h"
#include "Utils/ThreadContext.h"
#include "Utils/ThreadSyncEvent.h"
#include "Utils/VirtualInvoke.h"
#include "iCore/AsyncTasker.h"
#include "iCore/MsgMemory.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/MsgThreadRegistry.h"

#include <boost/make_shared.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <sstream>

namespace iCore
{
    // ---------------------------------------------------------------------
    // Nested helpers

    MsgThread::VirtualInvokeTask::VirtualInvokeTask(std::unique_ptr<Utils::IVirtualInvoke> pInvoke)
    {
        ESS_ASSERT(pInvoke != 0);
        m_invoke = std::move(pInvoke);
    }

    MsgThread::VirtualInvokeTask::~VirtualInvokeTask() = default;

    void MsgThread::VirtualInvokeTask::Execute()
    {
        ESS_ASSERT(m_invoke != 0);
        // Moved into a local, so the invoke is deleted when this call returns, even by an
        // exception, and a second Execute meets the assertion above instead of running it twice.
        std::unique_ptr<Utils::IVirtualInvoke> invoke = std::move(m_invoke);
        invoke->Execute();
    }

    MsgThread::MsgCleanerQueue::~MsgCleanerQueue()
    {
        // In the order added: the fixed slots first, then the rest.
        for (std::size_t i = 0; i < m_fixedCount; ++i)
        {
            m_fixed[i].reset();
        }
        for (auto& msg : m_more)
        {
            msg.reset();
        }
    }

    void MsgThread::MsgCleanerQueue::Add(std::unique_ptr<MsgBase> p)
    {
        ESS_ASSERT(p);
        // The vector is touched only once the fixed slots are full, so a clean-up of few messages
        // allocates nothing, and slots before vector is also the order of adding.
        if (m_fixedCount < FixedSlots)
        {
            m_fixed[m_fixedCount++] = std::move(p);
        }
        else
        {
            m_more.push_back(std::move(p));
        }
    }

    // ---------------------------------------------------------------------
    // Construction, start and destruction

    MsgThread::MsgThread(const std::string& name, Priority priority, bool start, MsgThreadModel model,
                         unsigned stackSize)
        : Platform::Thread(name, stackSize),
          m_timerUser(GetMaxMessageTimeMs()),
          m_runningThreadId(nullptr),
          m_ownerThreadId(Platform::GetCurrentThreadID()),
          m_state(StIdle),
          m_break(0),
          m_incoming(0),
          m_waiting(false),
          m_priority(priority),
          m_destroyedObjects(0),
          m_createdObjects(0),
          m_timerManager(&m_timerUser.GetTimerThread()),
          m_processor(&m_timerUser),
          m_threadPool(ThreadPool::DefaultThreadLimit, priority),
          m_clearingDestroyList(false),
          m_strict(model == MsgThreadStrict)
    {
        if (start)
        {
            // Started from the body, after the initializer list, because the new thread uses these
            // members at once.
            Run();
        }
    }

    MsgThread::~MsgThread()
    {
        // The owner is the thread that ran the constructor, not the one running the loop. The
        // loop's thread could not destroy the object anyway, since the wait below would be for
        // itself.
        if (m_ownerThreadId != Platform::GetCurrentThreadID())
        {
            ESS_HALT(L"m_ownerThreadId == Platform::Thread::GetCurrentThreadID()");
        }
        // Also joins a thread whose loop already ended: its end of run may
        // still be using the members.
        BreakAndWaitFixed();
    }

    void MsgThread::Run()
    {
        ESS_ASSERT(m_state == StIdle);
        // Must exist before start(), as the new thread signals it. When the wait returns, the
        // thread's id, state and async tasker are all set, so the caller may post at once.
        m_startEvent = boost::make_shared<Utils::ThreadSyncEvent>(true);
        start(m_priority);
        m_startEvent->Wait(Utils::ThreadSyncEvent::Infinite);
        ESS_ASSERT(m_state != StIdle);
    }

    void MsgThread::run()
    {
        // The id and the running state come before the tasker, which is itself a message object
        // and can be bound only to a running thread. The start event comes last, so nobody
        // released by it finds the tasker missing.
        m_runningThreadId.store(Platform::GetCurrentThreadID(), std::memory_order_release);
        m_state.store(StRunning, std::memory_order_release);
        m_asyncTasker = boost::make_shared<AsyncTasker>(*this);
        Utils::ThreadSyncEvent::Ready(m_startEvent);

        auto body = [this] { BodyProper(); };
        Utils::ExecuterWrapper<decltype(body)> executor(body);
        // An exception that no error hook handled ends up here. It has left BodyProper in the
        // middle, so the clean-up steps after MsgLoop have not run.
        if (const auto info = Platform::OsTryCatch(executor, Platform::TryCatchDiagnostic))
        {
            ESS::HaltOnUnexpected(*info, L"MsgThread::run");
        }
        m_state.store(StStopped, std::memory_order_release);
    }

    void MsgThread::BodyProper()
    {
        const MsgThreadTracker tracker(*this);
        MsgLoop();
        // Deletions and owned objects go while the state is still running: their destructors may
        // post to this thread, and RemoveObjectFromDestroyList asserts the running state.
        RunAsyncDeletions();
        ClearDestroyList();
        m_timerManager->ThreadStopped(*this);
        // From here on posts are refused, so the queue emptied next cannot fill again.
        m_state.store(StStopped, std::memory_order_release);
        FreeAllMessagesInQueue();
        // Kept until the queued messages are gone, because their destructors may make strong calls
        // through it, and dropped before the counts are compared.
        m_asyncTasker.reset();
        // With 5 objects created and 4 destroyed, a strict thread halts here. The destroyed count
        // needs no atomic, as MsgObjectDestroyed changes it on this thread only.
        const int created = m_createdObjects.load();
        if (m_strict && created != m_destroyedObjects)
        {
            ESS_HALT(ESS::ToWide(fmt::format("Msg object leak: created {} != destroyed {}", created,
                                             m_destroyedObjects)));
        }
    }

    // ---------------------------------------------------------------------
    // The loop

    void MsgThread::MsgLoop()
    {
        while (m_break.load(std::memory_order_acquire) == 0)
        {
            if (!m_quickQueue.empty())
            {
                int pass = 0;
                do
                {
                    // Looked at before each message, so a break takes effect after the current
                    // one. What is left in the queue is freed later without being run.
                    if (m_break.load(std::memory_order_acquire) != 0)
                    {
                        break;
                    }
                    m_processor.DoProcessMsg(m_quickQueue.pop_front());
                    // Keeps a long quick queue from starving other threads' posts, without looking
                    // for them after every one of the first messages. With 10 messages queued and
                    // a post waiting, the passes 0 to 3 run four messages, then the post is
                    // appended behind the remaining six.
                    if (pass >= 3 && m_incoming.load(std::memory_order_acquire) != 0)
                    {
                        break;
                    }
                    ++pass;
                } while (!m_quickQueue.empty());
            }

            std::unique_lock<std::mutex> lock(m_mutex);
            // Checked again under the mutex, which RequestBreak holds while it sets the flag.
            // Otherwise a break could fall between the check and the wait, its notification would
            // be lost and the loop would sleep on.
            if (m_break.load(std::memory_order_acquire) != 0)
            {
                continue;
            }
            if (!m_incomingQueue.empty())
            {
                MsgQueueMove(m_incomingQueue, m_quickQueue);
                // Cleared under the mutex together with the emptying of the queue, so the flag
                // cannot be wiped after a new post has set it.
                m_incoming.store(0, std::memory_order_release);
            }
            else if (m_quickQueue.empty())
            {
                // Message memory freed here goes back to the threads that
                // made it before the loop sleeps.
                MsgMemory::ReturnGathered();
                m_waiting = true;
                m_timerUser.Idle(ModuleKey());
                // Needs no condition of its own: after a spurious wake-up the outer loop looks at
                // the break flag and both queues again and comes back here if there is nothing to
                // do.
                m_waitCondition.wait(lock);
                // A post that woke the loop has cleared this already; after a break or a spurious
                // wake-up it is still set.
                m_waiting = false;
            }
        }
    }

    void MsgThread::MsgProcess(MsgBase* msg)
    {
        // The processor keeps the watchdog's mark (m_timerUser).
        m_processor.DoProcessMsg(std::unique_ptr<MsgBase>(msg));
    }

    void MsgThread::MsgQueueMove(MsgQueue& from, MsgQueue& to)
    {
        // Appending keeps the order of posting: moving [c, d] onto [a, b] gives [a, b, c, d]. Into
        // an empty queue a swap does the same without touching the items. Either way the source
        // ends up empty.
        if (to.m_items.empty())
        {
            to.m_items.swap(from.m_items);
            return;
        }
        std::move(from.m_items.begin(), from.m_items.end(), std::back_inserter(to.m_items));
        // Moving the items out leaves empty pointers behind, which would still count as queued
        // messages.
        from.m_items.clear();
    }

    // ---------------------------------------------------------------------
    // Posting and stopping

    void MsgThread::PutMsg(MsgBase* msg)
    {
        std::unique_ptr<MsgBase> owned(msg);
        try
        {
            PutMsg(owned, ModuleKey());
        }
        catch (...)
        {
            // Not queued: the message stays with the caller.
            owned.release();
            throw;
        }
    }

    void MsgThread::PutMsg(std::unique_ptr<MsgBase>& msg, ModuleKey)
    {
        // The thread that drains the quick queue is the one posting, so it needs neither lock nor
        // wake-up. Such a message runs ahead of posts from other threads that still wait in the
        // incoming queue.
        if (InCurrentThreadContext())
        {
            if (!IsRunning())
            {
                ThrowNotRunning(ModuleKey());
            }
            m_quickQueue.push_back(std::move(msg));
            return;
        }

        bool wake = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Tested under the mutex so that no message is stranded. The state turns to stopped
            // before FreeAllMessagesInQueue takes the mutex, so a post either gets in before that
            // and is freed there, or sees the stopped state and throws with the message still the
            // caller's.
            if (!IsRunning())
            {
                lock.unlock();
                ThrowNotRunning(ModuleKey());
            }
            m_incomingQueue.push_back(std::move(msg));
            // Written only when clear: the loop reads it at every message.
            if (m_incoming.load(std::memory_order_relaxed) == 0)
            {
                m_incoming.store(1, std::memory_order_release);
            }
            // Under the mutex the flag tells exactly whether the loop sleeps.
            // Only the first post that finds it asleep wakes it.
            wake = m_waiting;
            m_waiting = false;
        }
        // After the unlock, so that the woken loop does not block at once on
        // the mutex this post still holds. No wake-up is lost: the loop looks
        // at the incoming queue under the mutex before it sleeps.
        if (wake)
        {
            m_waitCondition.notify_one();
        }
    }

    void MsgThread::ThrowNotRunning(ModuleKey) const
    {
        std::wostringstream text;
        text << L"Can't execute PutMsg because thread " << ESS::ToWide(getName()) << L"["
             << static_cast<const void*>(getID()) << L"] is not running";
        ESS_THROW_PAYLOAD(ESS::Exception, text.str(), boost::any());
    }

    void MsgThread::PutTask(MsgBase* msg)
    {
        ESS_ASSERT(IsRunning());
        m_threadPool.Schedule(msg);
    }

    void MsgThread::Break()
    {
        if (!IsRunning())
        {
            return;
        }
        // Only asks for the stop: the loop may still be finishing its current message when this
        // returns.
        RequestBreak();
    }

    void MsgThread::RequestBreak()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_break.store(1, std::memory_order_release);
        // On its own thread the loop is awake, running the message that made this call, and sees
        // the flag as soon as that message ends.
        if (!InCurrentThreadContext())
        {
            m_waitCondition.notify_one();
        }
    }

    void MsgThread::Wait(int, bool doBreak)
    {
        // A thread that waited for its own end would never return.
        ESS_ASSERT(!InCurrentThreadContext());
        if (doBreak && IsRunning())
        {
            RequestBreak();
        }
        wait();
    }

    void MsgThread::BreakAndWait()
    {
        if (!IsRunning())
        {
            return;
        }
        Wait(0, true);
    }

    void MsgThread::BreakAndWaitFixed()
    {
        // Differs from BreakAndWait for a thread already marked as stopped. That mark is set
        // before the queued messages and the tasker are released, so the thread is still joined
        // here; only one that was never started is skipped.
        if (m_state.load(std::memory_order_acquire) != StIdle)
        {
            Wait(0, true);
        }
    }

    void MsgThread::AddErrorHook(Utils::SafeRef<IMsgProcessorErrorHook> hook)
    {
        m_processor.AddErrorHook(hook);
    }

    void MsgThread::AssertContext() const
    {
        if (!InCurrentThreadContext())
        {
            ESS_ASSERT(false && "Not in thread context");
        }
    }

    int MsgThread::GenerateCheckSignature() const
    {
        return static_cast<int>(m_signatureGenerator.Next(0xFFFFFFFFu));
    }

    ITimerManager& MsgThread::GetTimerManager() const
    {
        return *m_timerManager;
    }

    // ---------------------------------------------------------------------
    // The end of the run

    void MsgThread::FreeAllMessagesInQueue()
    {
        MsgQueue all;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Both queues are gathered into one local list, quick messages first, so the lock is
            // held for the moves alone.
            MsgQueueMove(m_incomingQueue, m_quickQueue);
            MsgQueueMove(m_quickQueue, all);
        }
        // Outside the lock: message destructors run user code (strong calls,
        // objects whose timers take the timer lock). The state is stopped,
        // so nothing new arrives meanwhile.
        while (!all.empty())
        {
            std::unique_ptr<MsgBase> p = all.pop_front();
            ESS_ASSERT(p);
        }
    }

    void MsgThread::RunAsyncDeletions()
    {
        // By index: a deletion may queue further deletions.
        for (std::size_t i = 0; i < m_asyncDelList.size(); ++i)
        {
            // Emptying the entry is what runs the queued function, through the destructor of its
            // Utils::FuncRAII.
            m_asyncDelList[i].reset();
        }
        m_asyncDelList.clear();
    }

    void MsgThread::ClearDestroyList()
    {
        // Tells RemoveObjectFromDestroyList, when called from the destructors run below, that an
        // object missing from the list is expected and not an error.
        m_clearingDestroyList = true;
        // By index and with the size read anew each time: a destructor may add objects, which can
        // relocate the list, and those are then destroyed in the same pass.
        for (std::size_t i = 0; i < m_destroyList.size(); ++i)
        {
            m_destroyList[i].reset();
        }
        m_destroyList.clear();
        m_clearingDestroyList = false;
    }

    // ---------------------------------------------------------------------
    // Queue report

    void MsgThread::GetMsgQueueDebugInfo(std::string& text, int msgLimit) const
    {
        ESS_ASSERT(msgLimit > 0);
        // 64-bit: raising the largest int to even must not overflow.
        const std::int64_t n = static_cast<std::int64_t>(m_quickQueue.size());
        // An odd limit is raised to even so that head and tail get equal halves. With a limit of 5
        // and 10 messages, l is 6 and h is 3: entries 0 to 2 are listed, then the gap mark, then 7
        // to 9. With 6 messages or fewer, all are listed and there is no mark.
        const std::int64_t l = static_cast<std::int64_t>(msgLimit) + (msgLimit % 2);
        const std::int64_t h = l / 2;

        std::ostringstream out;
        out << "Total messages in quick queue " << n << "\n" << "List, from head to tail:\n";
        for (std::int64_t i = 0; i < n; ++i)
        {
            if (l < n && i == h)
            {
                out << "(...)\n";
            }
            if (i < h || i >= n - h)
            {
                // Read without the mutex, and messages still in the incoming queue are not part of
                // the report.
                const MsgBase& msg = *m_quickQueue.at(static_cast<std::size_t>(i));
                out << i << ": " << typeid(msg).name() << "\n";
            }
        }
        text = out.str();
    }

    // ---------------------------------------------------------------------
    // Thread-owned objects, deferred deletions, tasks

    void MsgThread::AddObjectToDestroyList(Utils::IVirtualDestroy* p, ModuleKey)
    {
        // The list has no lock, so adding and removing are held to the thread itself.
        ESS_ASSERT(InCurrentThreadContext());
        ESS_ASSERT(IsRunning());
        ESS_ASSERT(p != 0);
        // The list owns the object from here on and deletes it in ClearDestroyList unless it is
        // removed first.
        m_destroyList.emplace_back(p);
    }

    void MsgThread::RemoveObjectFromDestroyList(Utils::IVirtualDestroy* p, ModuleKey)
    {
        ESS_ASSERT(InCurrentThreadContext());
        ESS_ASSERT(IsRunning());
        ESS_ASSERT(p != 0);
        const auto i = std::find_if(m_destroyList.begin(), m_destroyList.end(),
                                    [p](const std::unique_ptr<Utils::IVirtualDestroy>& e) { return e.get() == p; });
        if (m_clearingDestroyList)
        {
            // The entry being destroyed is already empty. Another listed
            // object destroyed by it leaves the list without being deleted
            // a second time.
            if (i != m_destroyList.end())
            {
                i->release();
            }
            return;
        }
        ESS_ASSERT(i != m_destroyList.end());
        // The object is already being destroyed by someone else. Erasing an entry that still held
        // it would delete it a second time.
        i->release();
        m_destroyList.erase(i);
    }

    void MsgThread::AddToAsyncDelList(const boost::function<void()>& f)
    {
        ESS_ASSERT(f);
        m_asyncDelList.push_back(std::make_unique<Utils::FuncRAII>(f));
        // Each call posts its own run, but a run empties the whole list: after three quick
        // additions the first run does all three and the others find nothing. If the loop ends
        // before any of them, BodyProper runs the list.
        AsyncVirtualInvoke(Utils::VirtualInvoke::Create(boost::function<void()>([this] { RunAsyncDeletions(); })));
    }

    void MsgThread::RunAsyncTask(boost::shared_ptr<AsyncTask> task)
    {
        ESS_ASSERT(task.get() != 0);
        // The tasker lives from the start of run() to the end of BodyProper; a task handed over
        // outside that time is fatal.
        ESS_ASSERT(m_asyncTasker.get() != 0);
        m_asyncTasker->Execute(std::move(task));
    }

    void MsgThread::AsyncVirtualInvoke(std::unique_ptr<Utils::IVirtualInvoke> pInvoke)
    {
        ESS_ASSERT(pInvoke != 0);
        RunAsyncTask(boost::make_shared<VirtualInvokeTask>(std::move(pInvoke)));
    }

    void MsgThread::RunStrong(const boost::function<void()>& fn)
    {
        ESS_ASSERT(fn);
        ESS_ASSERT(m_asyncTasker.get() != 0);
        m_asyncTasker->ExecStrong(fn);
    }

    MsgObject& MsgThread::GetAsyncTasker()
    {
        ESS_ASSERT(m_asyncTasker);
        return *m_asyncTasker;
    }

    // ---------------------------------------------------------------------
    // Clean-up of a destroyed object

    void MsgThread::MsgObjectDestroyed(MsgObject* pObject, ModuleKey)
    {
        AssertContext();
        // Deleting an object from inside one of its own messages would let the member function
        // return into freed memory. MsgObject::AsyncDeleteSelf postpones the deletion instead.
        if (const MsgBase* p = m_processor.CurrentMsg())
        {
            ESS_ASSERT(!p->IsDestinationTo(pObject) && "Delete self!");
        }
        // Counted ahead of the early return below, as objects without messages belong in the leak
        // check too.
        ++m_destroyedObjects;
        // An object without messages has none queued, no timer whose event
        // targets it and no waiting task: the scans, whose costs grow with
        // the queue, the started timers of the process and the pool's
        // tasks, are skipped.
        if (!pObject->HasLiveMessages())
        {
            return;
        }
        RemoveMessagesForObject(pObject);
        RemoveTimerForObject(pObject);
        RemoveTasksForObject(pObject);
    }

    void MsgThread::RemoveMessagesForObject(MsgObject* object)
    {
        if (m_state.load(std::memory_order_acquire) != StStopped)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Brings all the queued messages into the quick queue, so one scan finds them and runs
            // without the lock. On a stopped thread no new post can arrive, and the step is
            // skipped.
            MsgQueueMove(m_incomingQueue, m_quickQueue);
        }
        // Holds the removed messages until the scan is over. Their destructors may run other code,
        // which must not meet a queue that is half rearranged.
        MsgCleanerQueue cleaner;
        MoveToCleaner(object, m_quickQueue, cleaner);
    }

    void MsgThread::MoveToCleaner(const MsgObjectBase* object, MsgQueue& queue, MsgCleanerQueue& cleaner)
    {
        auto& items = queue.m_items;
        // Closes the gaps in place and keeps the order; kept is the next slot to fill. Removing X
        // from [A, X, B, X] leaves A alone, hands over the first X, moves B to slot 1, hands over
        // the second X and cuts the queue at slot 2.
        auto kept = items.begin();
        for (auto i = items.begin(); i != items.end(); ++i)
        {
            const MsgBase* pMsg = i->get();
            ESS_ASSERT(pMsg);
            if (pMsg->IsDestinationTo(object))
            {
                cleaner.Add(std::move(*i));
            }
            else
            {
                if (kept != i)
                {
                    *kept = std::move(*i);
                }
                ++kept;
            }
        }
        // The slots cut off here are already empty, so no message is deleted at this point.
        items.erase(kept, items.end());
    }

    void MsgThread::RemoveTimerForObject(MsgObject* object)
    {
        m_timerManager->RemoveTimersFor(object);
    }

    void MsgThread::RemoveTasksForObject(MsgObject* object)
    {
        m_threadPool.RemoveTasksFor(object);
    }

    // ---------------------------------------------------------------------
    // Thread context

    Utils::ThreadContext MsgThread::CreateContext()
    {
        // Captures the thread by pointer, so the context must not be used after the thread object
        // is gone.
        auto runFn = [this](const boost::function<void()>& fn, int delayMs) {
            ESS_ASSERT(fn);
            if (delayMs < 1)
            {
                MsgThreadFn(*this, fn);
                return;
            }
            // The delay is started from the function handed to this thread, not by the caller, so
            // time spent waiting in the queue comes on top of it. A delay of 0 or below takes the
            // direct path above.
            MsgThreadFn(*this, [this, fn, delayMs] { MsgThreadFnDelayed(*this, fn, delayMs); });
        };
        // Whether the caller is on this thread is settled once, when the context is made.
        return Utils::ThreadContext(runFn, InCurrentThreadContext(), getID());
    }
}
