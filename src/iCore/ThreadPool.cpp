/*
 * Runs task messages on worker threads made on demand. Schedule queues a task and offers the front
 * of the queue to the workers; a refused task stays queued until a worker that has run dry fetches
 * it through PeekTask. The pool lock guards the queue and the worker list, while each worker's own
 * lock guards its hand-over slot and its busy and waiting marks.
 */
#include "iCore/ThreadPool.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/LockGuard.h"
#include "iCore/MsgBase.h"

#include <mutex>

namespace iCore
{
    ThreadPoolThread::ThreadPoolThread(ThreadPool& pool, Platform::Thread::Priority priority)
        : Platform::Thread("ThreadPoolThread"), m_pool(pool), m_stop(false), m_busy(false), m_taskWaiting(false)
    {
        // Started in the body, once the members exist, because run may use them before this
        // constructor returns.
        start(priority);
    }

    ThreadPoolThread::~ThreadPoolThread()
    {
        RequestStop();
        wait();
    }

    void ThreadPoolThread::RequestStop()
    {
        // Under the state lock, so that a worker about to sleep sees it.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stop.store(true);
        m_waitCondition.notify_one();
    }

    // Moves the task out of the caller's pointer just on success, so after a refusal the pool
    // still owns it and can offer it elsewhere. A filled slot is refused too, as the worker may
    // not have woken to empty it.
    bool ThreadPoolThread::TryPutTask(std::unique_ptr<MsgBase>& pTask)
    {
        ESS_ASSERT(pTask != 0);
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_busy || m_pTask)
        {
            return false;
        }
        m_pTask = std::move(pTask);
        m_waitCondition.notify_one();
        return true;
    }

    // Covers the gap in which a worker has found the pool empty but is not yet asleep. It is still
    // marked busy, so TryPutTask refuses, and a bare notify would be lost; the flag makes
    // ThreadLoop look again.
    void ThreadPoolThread::NotifyWaitingTask()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_taskWaiting = true;
        m_waitCondition.notify_one();
    }

    void ThreadPoolThread::SetErrorHook(const Utils::SafeRef<IMsgProcessorErrorHook>& hook)
    {
        if (!hook.IsEmpty())
        {
            m_processor.AddErrorHook(hook);
        }
    }

    void ThreadPoolThread::run()
    {
        while (!m_stop.load())
        {
            ThreadLoop();
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        ESS_ASSERT(m_pTask == 0);
    }

    std::unique_ptr<MsgBase> ThreadPoolThread::NextTask()
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Busy from here until it decides to sleep: tasks offered
            // meanwhile go to other workers or wait in the pool.
            m_busy = true;
            if (m_pTask)
            {
                return std::move(m_pTask);
            }
            // Cleared before the look at the pool, so that a task queued after PeekTask returns
            // sets it again and is not missed.
            m_taskWaiting = false;
        }
        // The state lock is released by now: Schedule takes a state lock under the pool lock, so
        // the reverse order here could deadlock.
        return m_pool.PeekTask();
    }

    void ThreadPoolThread::ThreadLoop()
    {
        for (;;)
        {
            while (!m_stop.load())
            {
                std::unique_ptr<MsgBase> task = NextTask();
                if (!task)
                {
                    break;
                }
                m_processor.DoProcessMsg(std::move(task));
            }

            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_stop.load())
            {
                return;
            }
            // A task handed over or queued after the last look is taken
            // before sleeping.
            if (m_pTask || m_taskWaiting)
            {
                continue;
            }
            m_busy = false;
            // Needs no predicate: after a spurious wake-up run calls ThreadLoop again, which looks
            // for tasks and goes back to sleep.
            m_waitCondition.wait(lock);
            return;
        }
    }

    // ---------------------------------------------------------------------

    ThreadPool::ThreadPool(int threadLimit, Platform::Thread::Priority priority)
        : m_threadLimit(threadLimit), m_priority(priority)
    {
    }

    ThreadPool::~ThreadPool()
    {
        std::vector<std::unique_ptr<ThreadPoolThread>> workers;
        {
            Utils::LockGuard lock(m_tasks);
            // All at once, so that no worker takes a waiting task while
            // another one is being joined.
            for (const auto& worker : m_workers)
            {
                worker->RequestStop();
            }
            workers.swap(m_workers);
        }
        // Joined outside the pool lock: a worker may be fetching a task.
        workers.clear();
    }

    void ThreadPool::Schedule(MsgBase* pTask)
    {
        std::unique_ptr<MsgBase> task(pTask);
        Utils::LockGuard lock(m_tasks);
        ESS_ASSERT(pTask);
        m_tasks.items.push_back(std::move(task));
        TryPeekTask();
    }

    void ThreadPool::TryPeekTask()
    {
        ESS_ASSERT(m_tasks.IsLockedByLocker());
        while (!m_tasks.items.empty())
        {
            if (!PlaceTaskToThread(m_tasks.items.front()))
            {
                // Every worker is busy: the first to finish takes it.
                for (const auto& worker : m_workers)
                {
                    worker->NotifyWaitingTask();
                }
                return;
            }
            m_tasks.items.pop_front();
        }
    }

    bool ThreadPool::PlaceTaskToThread(std::unique_ptr<MsgBase>& task)
    {
        for (const auto& worker : m_workers)
        {
            if (worker->TryPutTask(task))
            {
                return true;
            }
        }
        // Reached when no worker took the task. With a limit of 3 and three busy workers, a fourth
        // task stays queued.
        if (static_cast<int>(m_workers.size()) >= m_threadLimit)
        {
            return false;
        }
        m_workers.push_back(std::make_unique<ThreadPoolThread>(*this, m_priority));
        // No task can reach the worker before its hook is set, since PeekTask needs the pool lock
        // held here.
        m_workers.back()->SetErrorHook(m_errorHook);
        // The new worker may already be busy with its first look at the pool and refuse. The task
        // then stays queued and is fetched once the pool lock is free.
        return m_workers.back()->TryPutTask(task);
    }

    std::unique_ptr<MsgBase> ThreadPool::PeekTask()
    {
        Utils::LockGuard lock(m_tasks);
        if (m_tasks.items.empty())
        {
            return nullptr;
        }
        std::unique_ptr<MsgBase> task = std::move(m_tasks.items.front());
        m_tasks.items.pop_front();
        return task;
    }

    void ThreadPool::RemoveTasksFor(const MsgObjectBase* object)
    {
        std::vector<std::unique_ptr<MsgBase>> removed;
        {
            Utils::LockGuard lock(m_tasks);
            auto& items = m_tasks.items;
            const std::size_t n = items.size();
            // One turn round the queue, with the count fixed beforehand because kept tasks return
            // to the back. Removing A from B1 A B2 gives A B2 B1, then B2 B1, then B1 B2, so the
            // kept order is unchanged.
            for (std::size_t i = 0; i < n; ++i)
            {
                std::unique_ptr<MsgBase> p = std::move(items.front());
                items.pop_front();
                ESS_ASSERT(p);
                if (p->IsDestinationTo(object))
                {
                    removed.push_back(std::move(p));
                }
                else
                {
                    items.push_back(std::move(p));
                }
            }
        }
        // Deleted outside the pool lock, in their queue order.
    }

    void ThreadPool::SetErrorHook(const Utils::SafeRef<IMsgProcessorErrorHook>& hook)
    {
        Utils::LockGuard lock(m_tasks);
        for (const auto& worker : m_workers)
        {
            worker->SetErrorHook(hook);
        }
        // Kept for workers made later; an empty hook leaves the present ones as they are.
        m_errorHook = hook;
    }

    int ThreadPool::WorkerCount() const
    {
        Utils::LockGuard lock(m_tasks);
        return static_cast<int>(m_workers.size());
    }

    int ThreadPool::WaitingTaskCount() const
    {
        Utils::LockGuard lock(m_tasks);
        return static_cast<int>(m_tasks.items.size());
    }
}
