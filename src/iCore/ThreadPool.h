#pragma once
// iCore::ThreadPool: up to three worker threads (iCore::ThreadPoolThread)
// that run task messages for one message thread, which owns the pool. A task
// goes to an idle worker, to a new worker while fewer than the limit exist,
// or else waits in the pool's FIFO, from which busy workers take tasks in
// order as they finish.
//
// Any thread may schedule; the removal of a destroyed object's tasks runs on
// the owning message thread. Lock order: the pool lock before a worker's
// state lock; a worker never holds its state lock while it runs a task or
// takes the pool lock.

#include "Platform/PlatformThread.h"
#include "Utils/SafeRef.h"
#include "iCore/MsgProcessor.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace iCore
{
    class MsgBase;
    class MsgObjectBase;
    class ThreadPool;

    class ThreadPoolThread : private Platform::Thread
    {
    public:
        // Starts the worker at once.
        ThreadPoolThread(ThreadPool& pool, Platform::Thread::Priority priority);
        // Asks the worker to stop (it finishes the task it runs) and joins it.
        ~ThreadPoolThread() override;

        // Gives an idle worker the task; never waits for a busy one. Fatal
        // "pTask != 0" for null. True when the worker took the task over.
        bool TryPutTask(std::unique_ptr<MsgBase>& pTask);
        // Adds the hook to the worker's processor (an empty one is ignored).
        void SetErrorHook(const Utils::SafeRef<IMsgProcessorErrorHook>& hook);
        // Tells a busy worker to look at the pool's queue before it sleeps.
        void NotifyWaitingTask();
        // The worker finishes the task it runs and takes no further one.
        void RequestStop();

    private:
        void run() override;
        // Runs tasks until none is left, then sleeps until woken.
        void ThreadLoop();
        // The next task: the one handed over, else the pool's first.
        std::unique_ptr<MsgBase> NextTask();

        ThreadPool& m_pool;
        // The state lock guards the fields up to m_pTask.
        std::mutex m_mutex;
        std::condition_variable m_waitCondition;
        std::atomic<bool> m_stop;
        bool m_busy;
        bool m_taskWaiting;
        std::unique_ptr<MsgBase> m_pTask;
        MsgProcessor m_processor;
    };

    class ThreadPool
    {
    public:
        static constexpr int DefaultThreadLimit = 3;

        ThreadPool(int threadLimit, Platform::Thread::Priority priority);
        // Stops and joins every worker (a busy one after its current task);
        // tasks still waiting are deleted unrun.
        ~ThreadPool();
        ThreadPool(const ThreadPool&) = delete;
        ThreadPool& operator=(const ThreadPool&) = delete;

        // Takes the task over; fatal "pTask" for null.
        void Schedule(MsgBase* pTask);
        // Removes and returns the first waiting task, or null.
        std::unique_ptr<MsgBase> PeekTask();
        // Deletes every waiting task addressed to the object, unrun.
        void RemoveTasksFor(const MsgObjectBase* object);
        void SetErrorHook(const Utils::SafeRef<IMsgProcessorErrorHook>& hook);

        int WorkerCount() const;
        int WaitingTaskCount() const;

    private:
        // The waiting tasks with their lock, which marks being held.
        struct TaskQueue
        {
            void lock()
            {
                mutex.lock();
                held = true;
            }
            void unlock()
            {
                held = false;
                mutex.unlock();
            }
            bool IsLockedByLocker() const { return held; }

            std::mutex mutex;
            bool held = false;
            std::deque<std::unique_ptr<MsgBase>> items;
        };

        // Pool lock held: hands waiting tasks to workers while one takes them.
        void TryPeekTask();
        bool PlaceTaskToThread(std::unique_ptr<MsgBase>& task);

        mutable TaskQueue m_tasks;
        std::vector<std::unique_ptr<ThreadPoolThread>> m_workers;
        const int m_threadLimit;
        const Platform::Thread::Priority m_priority;
        Utils::SafeRef<IMsgProcessorErrorHook> m_errorHook;
    };
}
