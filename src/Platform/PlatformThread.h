#pragma once
// Platform::Thread: the base of every named thread the system starts itself.
// It names the thread ("name/creator"), enters that name in the thread-name
// registry while the body runs, and guards the body: an exception escaping
// run() ends the process through the unexpected-exception halt. The thread is
// a joinable POSIX thread; priorities follow Qt's QThread numbers and their
// meaning on Linux.
//
// The owner (the subclass) constructs, starts and destroys the object on its
// own thread; run() runs on the new thread. The owner must make run() return
// before the object is destroyed: the destructor waits for it without limit.
//
// Also here: thread ids and their text, and a bounded wait for the end of a
// POSIX thread.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Platform
{
    class Thread
    {
    public:
        // The operating system's id of a thread, as QThread::currentThreadId()
        // gives it (on Linux the POSIX thread id).
        using ThreadID = void*;

        // QThread's priority numbers, with QThread's meaning on Linux:
        // inherit the creator's scheduling, idle scheduling, or the ordinary
        // time-sharing scheduling for every other value.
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
        // Starts the body on a new thread; at most once per object. A thread
        // the system refuses to create is not reported: it never runs.
        void start(Priority priority);
        // From start until the body has ended.
        bool isRunning() const;
        // Waits without a time limit for the body to end; returns at once
        // when the thread was never started or has been waited for, and
        // when called by the thread itself. Several threads may wait.
        void wait();

    private:
        static void* Entry(void* self);

        // The body the new thread runs: registers the name, runs run() under
        // the guard, unregisters the name.
        virtual void ThreadBodyInternalImpl();
        virtual void run() = 0;

        const std::string m_name;
        const unsigned m_stackSize;
        // Set by start() and joined once by wait(), both under m_joinMutex.
        pthread_t m_thread{};
        bool m_started = false;
        bool m_joined = false;
        Priority m_priority = InheritPriority;  // read by the new thread
        std::mutex m_joinMutex;
        std::atomic<bool> m_running{false};
        // Written once by the new thread, read by others later.
        std::atomic<ThreadID> m_id;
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
