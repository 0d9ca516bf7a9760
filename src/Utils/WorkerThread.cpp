/*
 * Runs queued functions on one dedicated thread, with a MutexedQueue as the hand-over between
 * callers and Loop. Exec queues and returns; ExecSync also waits on an event that the queued
 * wrapper signals. Shutdown travels through the same queue, which is why m_exit needs no lock.
 */
#include "Utils/WorkerThread.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformThread.h"
#include "Utils/FuncRAII.h"
#include "Utils/MutexedQueue.h"
#include "Utils/ThreadRunFn.h"
#include "Utils/ThreadSyncEvent.h"

#include <boost/make_shared.hpp>
#include <boost/optional.hpp>

#include <atomic>

namespace Utils
{
    namespace
    {
        using Function = boost::function<void()>;

        class WorkerThread : public IWorkerThread
        {
        public:
            explicit WorkerThread(const std::string& name) : m_exit(false)
            {
                // Starting the thread in the constructor body means the queue, flag and id it uses
                // are already initialised. ExecSyncQueued is called directly because ExecSync
                // would assert on m_id, which the new thread may not have stored yet.
                m_thread = CreateThreadRunFn([this] { Loop(); }, name);
                // Returns once the loop runs.
                ExecSyncQueued([] {}, ThreadSyncEvent::Infinite);
                AssertRunning();
            }

            // Runs what was queued before, then ends the thread; what is
            // queued after the exit function is discarded with the queue.
            ~WorkerThread() override
            {
                Exec([this] { m_exit = true; });
                m_thread.reset();
            }

            void Exec(const Function& f) override
            {
                ESS_ASSERT(f);
                m_queue.Put(f);
            }

            bool ExecSync(const Function& f, Platform::dword ms) override
            {
                AssertRunning();
                ESS_ASSERT(f);
                // Queuing from the worker and then waiting would block the very loop that has to
                // run f, so f is called directly and ms plays no part.
                if (Platform::Thread::GetCurrentThreadID() == m_id.load())
                {
                    f();
                    return true;
                }
                return ExecSyncQueued(f, ms);
            }

        private:
            void AssertRunning() const
            {
                if (m_id.load() == nullptr)
                {
                    ESS_HALT(L"m_id");
                }
            }

            bool ExecSyncQueued(const Function& fn, Platform::dword ms)
            {
                ESS_ASSERT(fn);
                // Shared ownership keeps the event alive after a time-out, when the caller has
                // left but the queued wrapper has still to signal it.
                auto event = boost::make_shared<ThreadSyncEvent>();
                Exec([event, fn] {
                    const FuncRAII ready([event] { ThreadSyncEvent::Ready(event); });
                    fn();
                });
                return event->Wait(ms);
            }

            void Loop()
            {
                // Stored before the first Get, so once a queued function has run, AssertRunning
                // passes.
                m_id = Platform::Thread::GetCurrentThreadID();
                while (!m_exit)
                {
                    if (const boost::optional<Function> f = m_queue.Get(MutexedQueue<Function>::Infinite))
                    {
                        (*f)();
                    }
                }
            }

            // Read and written on the worker thread only.
            bool m_exit;
            MutexedQueue<Function> m_queue;
            std::atomic<Platform::Thread::ThreadID> m_id{nullptr};
            std::unique_ptr<IVirtualDestroy> m_thread;
        };
    }

    std::unique_ptr<IWorkerThread> CreateWorkerThread(const std::string& name)
    {
        return std::make_unique<WorkerThread>(name);
    }

    // The static's initialisation is thread-safe, so simultaneous first calls still make one
    // worker.
    void ExecOnBackgroundThread(const boost::function<void()>& fn)
    {
        // Lives until the process ends.
        static IWorkerThread* const g_pThread = CreateWorkerThread("UtilsBackThread").release();
        ESS_ASSERT(g_pThread);
        g_pThread->Exec(fn);
    }
}
