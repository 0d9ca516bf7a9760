#pragma once
// Platform::Thread: the base of every named thread the system starts itself.
// It names the thread ("name/creator"), enters that name in the thread-name
// registry while the body runs, and guards the body: an exception escaping
// run() ends the process through the unexpected-exception halt.
//
// The owner (the subclass) constructs, starts and destroys the object on its
// own thread; run() runs on the new thread. The owner must make run() return
// before the object is destroyed: the destructor waits for it without limit.
//
// Also here: thread ids and their text, and a bounded wait for the end of a
// POSIX thread.

#include <QThread>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Platform
{
    class Thread;

    namespace detail
    {
        // The Qt thread that runs the body of its owning Platform::Thread.
        class ThreadImpl : public QThread
        {
        public:
            explicit ThreadImpl(Thread& owner) : QThread(nullptr), m_owner(owner) {}

        private:
            void run() override;

            Thread& m_owner;
        };
    }

    class Thread
    {
    public:
        // The operating system's id of a thread, as QThread::currentThreadId()
        // gives it (on Linux the POSIX thread id).
        using ThreadID = void*;

        // QThread's priority numbers, passed to QThread::start unchanged.
        enum Priority
        {
            IdlePriority = 0,
            LowestPriority = 1,
            LowPriority = 2,
            NormalPriority = 3,
            HighPriority = 4,
            HighestPriority = 5,
            TimeCriticalPriority = 6,
            InheritPriority = 7,
        };

        // The stored name is MakeThreadName(name), made on the calling thread.
        // stackSize 0 keeps the system's default. The thread does not start.
        explicit Thread(const std::string& name, unsigned stackSize = 0);
        Thread(const Thread&) = delete;
        Thread& operator=(const Thread&) = delete;
        // Waits without a time limit for the body to end.
        virtual ~Thread();

        // The running thread's id; fatal before the body has started.
        ThreadID getID() const;
        const std::string& getName() const { return m_name; }

        // name + "/" + the registered name of the calling thread (nothing
        // after the "/" when the calling thread has no registered name).
        static std::string MakeThreadName(const std::string& name);
        // The id's numeric value as an unsigned decimal number.
        static std::string ThreadIdToStr(void* id);
        // The registered name of the calling thread; empty when it has none.
        static std::string GetCurrentThreadName();
        static ThreadID GetCurrentThreadID();

    protected:
        // Starts the body on a new thread; at most once per object.
        void start(Priority priority);
        bool isRunning() const;
        // Waits without a time limit for the body to end.
        void wait();

    private:
        friend class detail::ThreadImpl;

        // The body the new thread runs: registers the name, runs run() under
        // the guard, unregisters the name.
        virtual void ThreadBodyInternalImpl();
        virtual void run() = 0;
        // The new thread's last step, and the waiter's first step after the
        // join: a lock handed over between the two orders everything the body
        // did before whatever the waiter does next, in a form the thread
        // sanitizer sees (it cannot see the join inside the Qt library).
        void MarkEnded();
        void AfterJoin();

        const std::string m_name;
        detail::ThreadImpl m_thread;
        // Written once by the new thread, read by others later.
        std::atomic<ThreadID> m_id;
        std::mutex m_endMutex;
        bool m_ended = false;
    };

    namespace ThreadUtils
    {
        std::string MakeThreadName(const std::string& name);
        std::string ThreadIdToStr(void* id);
    }

    // QThread::currentThreadId() of the calling thread.
    Thread::ThreadID GetCurrentThreadID();

    // Wall-clock microseconds since the Unix epoch; this platform has no
    // per-thread times.
    std::int64_t GetCurrentThreadTimesMcs();

    // Results of WaitThread.
    enum WaitThreadResult
    {
        WaitThreadEnded = 0,
        WaitThreadFailed = 1,
        WaitThreadTimeout = 2,
    };

    // Waits up to ms milliseconds for the end of the joinable POSIX thread
    // with that id, joining it when it ends. A thread that cannot be joined
    // (for example a detached one) counts as ended at once. The calling
    // thread's own id fails.
    int WaitThread(void* thread, int ms);
}
