#pragma once
// Utils::ThreadContext: a copyable handle to a thread that can run functions,
// given as a run function that queues a function there. It runs functions on
// that thread asynchronously, or synchronously with a time limit; a
// process-wide deadlock detector refuses a synchronous call that would close a
// wait cycle between two threads.
//
// Any thread may call RunAsync and RunSync (the run function must allow it).
// Calls a handle queued that have not run yet do nothing once that handle is
// destroyed; each copy of a handle has its own such lifetime.

#include "ESS/Exceptions.h"
#include "Platform/PlatformThread.h"
#include "Platform/PlatformTypes.h"

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include <atomic>
#include <memory>

namespace Utils
{
    class ThreadContext
    {
    public:
        using ThreadID = Platform::Thread::ThreadID;
        // Queues the function for execution on the target thread; the int is
        // passed through untouched (a message thread reads it as a delay in
        // milliseconds).
        using RunFn = boost::function<void(const boost::function<void()>&, int)>;

        // A blocking call that its thread dropped without running it.
        class CallNotRun : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };

        // The target is id when given; else the calling thread when
        // currentThread is set; else the thread the run function runs on
        // (asked with a blocking call, so it must not be made there).
        ThreadContext(const RunFn& runInThreadFn, bool currentThread,
                      boost::optional<ThreadID> id = boost::none);
        // The same target and run function, with a lifetime of its own.
        ThreadContext(const ThreadContext& other);
        ThreadContext& operator=(const ThreadContext&) = delete;
        ~ThreadContext();

        // Queues fn; returns at once.
        void RunAsync(const boost::function<void()>& fn, int delay) const;
        // Runs fn on the target thread and returns after it has finished
        // there; inline when called on the target thread. A call that the
        // target drops without running it (the run function discards it, or
        // the handle is destroyed first) raises CallNotRun; an exception of
        // the run function leaves as it is. A call that does not finish within
        // timeout ms (0xFFFFFFFF: no limit) is fatal, and so is one that would
        // close a wait cycle between two threads.
        void RunSync(const boost::function<void()>& fn, Platform::dword timeout) const;
        // True on the target thread.
        bool IsCurrent() const;

        // Enters the wait of thread waiting on thread target in the deadlock
        // detector; fatal when it is already there or when target waits on
        // waiting. The returned function takes it out again.
        static boost::function<void()> RegisterBlock(ThreadID waiting, ThreadID target);

    private:
        void RunSyncImpl(const boost::function<void()>& fn, Platform::dword timeout) const;
        ThreadID GetRunThreadId() const;

        std::shared_ptr<std::atomic<bool>> m_alive;
        RunFn m_runFn;
        boost::optional<ThreadID> m_id;
    };
}
