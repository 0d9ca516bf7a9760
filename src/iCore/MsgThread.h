#pragma once
// iCore::MsgThread: the thread on which long-lived objects live. It owns an
// operating-system thread that runs one message loop over two FIFO queues:
// the quick queue (posts from the thread itself, no lock; also the loop's
// working queue) and the incoming queue (posts from other threads, under the
// mutex). The loop runs messages one at a time through its message processor
// and takes in other threads' posts after at most four messages of a pass.
//
// Besides the loop the thread keeps what lives and dies with it: its timer
// thread registration, a small task pool, the objects it owns and destroys
// when it stops, deferred deletions, and the executor of asynchronous tasks.
//
// Construction, Run and destruction belong to the owner (the constructing
// thread). Posting, Break and Wait may be called from any thread; the
// operations marked "the thread itself" only on the running thread. Members
// that take an iCore::ModuleKey serve the module's other classes only.

#include "Platform/PlatformThread.h"
#include "Utils/IBasicInterface.h"
#include "Utils/Mutexed.h"
#include "Utils/Random.h"
#include "Utils/SafeRef.h"
#include "iCore/ICheckObject.h"
#include "iCore/ModuleKey.h"
#include "iCore/MsgBase.h"
#include "iCore/MsgProcessor.h"
#include "iCore/ThreadPool.h"
#include "iCore/TimerThread.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Utils
{
    class FuncRAII;
    class IVirtualInvoke;
    class ThreadContext;
    class ThreadSyncEvent;
}

namespace iCore
{
    class AsyncTasker;
    class MsgObject;

    // 0: strict (objects are made and destroyed only on their thread, and the
    // end of the run checks that each was destroyed); any other value relaxed.
    enum MsgThreadModel
    {
        MsgThreadStrict = 0,
        MsgThreadRelaxed = 1,
    };

    class MsgThread : private Platform::Thread, public ICheckGenerator, public Utils::SafeRefServer
    {
    public:
        enum State
        {
            StIdle = 0,
            StRunning = 1,
            StStopped = 2,
        };

        // Work handed to the thread's task executor; runs as a message.
        class AsyncTask
        {
        public:
            virtual void Execute() = 0;
            virtual ~AsyncTask() = default;
        };

        // Runs an owned call object at most once.
        class VirtualInvokeTask : public AsyncTask
        {
        public:
            // Fatal "pInvoke != 0" for null.
            explicit VirtualInvokeTask(std::unique_ptr<Utils::IVirtualInvoke> pInvoke);
            ~VirtualInvokeTask() override;
            void Execute() override;

        private:
            std::unique_ptr<Utils::IVirtualInvoke> m_invoke;
        };

        // FIFO of owned messages.
        class MsgQueue
        {
        public:
            bool empty() const { return m_items.empty(); }
            std::size_t size() const { return m_items.size(); }
            void push_back(std::unique_ptr<MsgBase> msg) { m_items.push_back(std::move(msg)); }
            std::unique_ptr<MsgBase> pop_front()
            {
                std::unique_ptr<MsgBase> msg = std::move(m_items.front());
                m_items.pop_front();
                return msg;
            }
            const MsgBase* at(std::size_t i) const { return m_items[i].get(); }

        private:
            friend class MsgThread;
            std::deque<std::unique_ptr<MsgBase>> m_items;
        };

        // Messages taken out of a queue, deleted unrun, in the order added,
        // when the cleaner goes (after the queue is consistent again).
        class MsgCleanerQueue
        {
        public:
            MsgCleanerQueue() = default;
            ~MsgCleanerQueue();
            MsgCleanerQueue(const MsgCleanerQueue&) = delete;
            MsgCleanerQueue& operator=(const MsgCleanerQueue&) = delete;

            // Fatal "p" for null.
            void Add(std::unique_ptr<MsgBase> p);

        private:
            static constexpr std::size_t FixedSlots = 16;
            std::array<std::unique_ptr<MsgBase>, FixedSlots> m_fixed;
            std::size_t m_fixedCount = 0;
            std::vector<std::unique_ptr<MsgBase>> m_more;
        };

        // The thread's name becomes MakeThreadName(name). stackSize 0 keeps
        // the system's default. With start true, Run() before returning.
        MsgThread(const std::string& name, Priority priority, bool start,
                  MsgThreadModel model = MsgThreadStrict, unsigned stackSize = 0);
        // Owner only: stops the thread, joins it and frees everything.
        ~MsgThread() override;

        using Platform::Thread::Priority;
        using Platform::Thread::getID;
        using Platform::Thread::getName;

        // Owner, once: starts the thread; returns when the loop is about to run.
        void Run();

        // Queues msg and takes it over. When the thread is not running it
        // throws ESS::Exception "Can't execute PutMsg because thread ..." and
        // the message stays with the caller.
        void PutMsg(MsgBase* msg);
        // The same for the module: msg is moved from only when it is queued.
        void PutMsg(std::unique_ptr<MsgBase>& msg, ModuleKey);
        // Throws the exception of PutMsg on a thread that is not running.
        [[noreturn]] void ThrowNotRunning(ModuleKey) const;
        // Hands a task message to the thread pool; fatal "IsRunning()" when
        // the thread is not running.
        void PutTask(MsgBase* msg);

        void Break();
        // Waits for the operating-system thread to end (no time limit; ms is
        // not used); with doBreak it asks the loop to stop first. Not on the
        // thread itself.
        void Wait(int ms, bool doBreak);
        // When running: stop and wait; otherwise nothing.
        void BreakAndWait();
        // Like BreakAndWait, but also joins a thread that stopped by itself.
        void BreakAndWaitFixed();

        void AddErrorHook(Utils::SafeRef<IMsgProcessorErrorHook> hook);
        ThreadPool& GetThreadPool() { return m_threadPool; }
        // The thread itself: runs one message as the loop does.
        void MsgProcess(MsgBase* msg);

        bool IsRunning() const { return m_state.load(std::memory_order_acquire) == StRunning; }
        bool InCurrentThreadContext() const
        {
            return Platform::GetCurrentThreadID() == m_runningThreadId.load(std::memory_order_acquire);
        }
        // Fatal "false && \"Not in thread context\"" off the thread.
        void AssertContext() const;
        bool IsStrict() const { return m_strict; }

        // A report of the quick queue, at most msgLimit messages listed (the
        // first and last halves of a longer queue). The thread itself only:
        // the quick queue is read without a lock.
        void GetMsgQueueDebugInfo(std::string& text, int msgLimit) const;

        int GenerateCheckSignature() const override;

        // Thread-owned objects (the thread itself, while running).
        void AddObjectToDestroyList(Utils::IVirtualDestroy* p, ModuleKey);
        void RemoveObjectFromDestroyList(Utils::IVirtualDestroy* p, ModuleKey);

        // Deferred deletion: fn runs soon on the thread, at the latest at the
        // end of the run. The thread itself.
        void AddToAsyncDelList(const boost::function<void()>& fn);
        template<class T>
        void AsyncDelete(T* p);

        // Asynchronous tasks and strong calls (any thread while running).
        void RunAsyncTask(boost::shared_ptr<AsyncTask> task);
        void AsyncVirtualInvoke(std::unique_ptr<Utils::IVirtualInvoke> invoke);
        // fn runs on the thread exactly once: when its message runs or when
        // the message is discarded unrun. When the post fails, fn never runs
        // and the exception reaches the caller.
        void RunStrong(const boost::function<void()>& fn);
        MsgObject& GetAsyncTasker();

        // Clean-up of an object bound to the thread (the thread itself).
        void MsgObjectDestroyed(MsgObject* object, ModuleKey);

        // Counted by each object bound to the thread when it is made.
        void MsgObjectCreated(ModuleKey) { m_createdObjects.fetch_add(1, std::memory_order_relaxed); }

        // A context whose run function posts to this thread (any thread,
        // after the thread started).
        Utils::ThreadContext CreateContext();

        ITimerManager& GetTimerManager() const;
        IMsgProcessorProfiler* GetOwnedProfiler(ModuleKey) const { return m_ownedProfiler.get(); }

    private:
        static void MsgQueueMove(MsgQueue& from, MsgQueue& to);
        void RemoveMessagesForObject(MsgObject* object);
        void RemoveTimerForObject(MsgObject* object);
        void RemoveTasksForObject(MsgObject* object);
        static void MoveToCleaner(const MsgObjectBase* object, MsgQueue& queue, MsgCleanerQueue& cleaner);

        void run() override;
        void BodyProper();
        void MsgLoop();
        void RequestBreak();
        void FreeAllMessagesInQueue();
        void RunAsyncDeletions();
        void ClearDestroyList();

        // The loop's own: the working queue and the watchdog's mark.
        TimerThreadUser m_timerUser;
        ThreadMsgCounterChecker m_liveThreadCount;
        MsgQueue m_quickQueue;
        // Read by every post and by the loop at every message, written once
        // or twice a run: a cache line of their own, which what posts and
        // messages write does not share.
        alignas(64) std::atomic<Platform::Thread::ThreadID> m_runningThreadId;
        const Platform::Thread::ThreadID m_ownerThreadId;
        std::atomic<int> m_state;
        std::atomic<int> m_break;
        // Set by the post that finds it clear, cleared when the loop takes
        // the posts in; read by the loop during a pass. Its own line: the
        // loop reads it without meeting every post's writes.
        alignas(64) std::atomic<int> m_incoming;
        // What other threads' posts write, under m_mutex.
        alignas(64) MsgQueue m_incomingQueue;
        // True while the loop sleeps and no post has woken it yet. Written and
        // read under m_mutex only.
        bool m_waiting;
        std::mutex m_mutex;
        std::condition_variable m_waitCondition;
        alignas(64) const Priority m_priority;
        int m_destroyedObjects;
        std::atomic<int> m_createdObjects;
        mutable Utils::Random m_signatureGenerator;
        TimerThread* m_timerManager;
        std::unique_ptr<IMsgProcessorProfiler> m_ownedProfiler;
        MsgProcessor m_processor;
        ThreadPool m_threadPool;
        boost::shared_ptr<AsyncTasker> m_asyncTasker;
        std::vector<std::unique_ptr<Utils::IVirtualDestroy>> m_destroyList;
        bool m_clearingDestroyList;
        std::vector<std::unique_ptr<Utils::FuncRAII>> m_asyncDelList;
        const bool m_strict;
        boost::shared_ptr<Utils::ThreadSyncEvent> m_startEvent;
    };

    template<class T>
    void MsgThread::AsyncDelete(T* p)
    {
        if (p == nullptr)
        {
            ESS_HALT(L"p != 0");
            return;
        }
        AddToAsyncDelList([p] { delete p; });
    }
}
