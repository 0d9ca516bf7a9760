#pragma once
// iCore::ThreadRunner: the test harness that runs a test object on a fresh
// message thread. Run creates the thread, builds the object there, polls
// until the object reports completion (or a time-out, or the thread stops),
// then deletes the object on its thread and destroys the thread. Errors on
// the test thread go to the caller's IThreadRunnerEvents through two error
// hooks (messages and the thread pool).
//
// The runner and its wait belong to the calling thread; the test object sees
// the runner through IThreadRunner (TR::Helper) on the test thread.

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformThread.h"
#include "Utils/AtomicTypes.h"
#include "Utils/SafeRef.h"
#include "iCore/MsgProcessor.h"
#include "iCore/MsgThread.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <exception>
#include <memory>
#include <string>

namespace iCore
{
    // What a test object sees of its runner.
    class IThreadRunner : public Utils::IBasicInterface
    {
    public:
        virtual MsgThread& getThread() = 0;
        // 0 at start; storing 1 ends the runner's wait.
        virtual Utils::AtomicInt& getCompletedFlag() = 0;
        // Restarts the wait's time limit.
        virtual void ResetWatchDog() = 0;
    };

    // What the runner reports to its caller (on the thread named in each).
    class IThreadRunnerEvents : public Utils::IBasicInterface
    {
    public:
        virtual void OnCreateObjectFail(IThreadRunner& runner) = 0;
        virtual void OnTimeout(IThreadRunner& runner) = 0;
        virtual void OnThreadUnexpectedStop(IThreadRunner& runner) = 0;
        // On the test thread; set *handled to go on.
        virtual void OnThreadException(IThreadRunner& runner, const std::exception* e, bool* handled) = 0;
        virtual void OnThreadPoolException(IThreadRunner& runner, const std::exception* e, bool* handled) = 0;
    };

    namespace TR
    {
        class Helper : public IThreadRunner
        {
        public:
            explicit Helper(MsgThread& thread) : m_thread(thread) {}

            MsgThread& getThread() override { return m_thread; }
            Utils::AtomicInt& getCompletedFlag() override { return m_completed; }
            void ResetWatchDog() override { m_watchDogReset.Set(true); }

            // Whether a reset was asked for since the last call.
            bool TakeWatchDogReset();

        private:
            MsgThread& m_thread;
            Utils::AtomicInt m_completed;
            Utils::AtomicBool m_watchDogReset;
        };

        // Hands exceptions of the test thread's messages (or of its pool's
        // tasks) to the events; without events that is fatal.
        class HookThread : public IMsgProcessorErrorHook, public virtual Utils::SafeRefServer
        {
        public:
            HookThread(IThreadRunner& runner, IThreadRunnerEvents* events, bool pool)
                : m_runner(runner), m_events(events), m_pool(pool)
            {
            }

            void OnMsgException(const std::exception& e, MsgBase* msg, bool& handled) override;

        private:
            IThreadRunner& m_runner;
            IThreadRunnerEvents* m_events;
            const bool m_pool;
        };

        // Builds the test object on the test thread.
        template<class TObject, class TParams>
        class Creator : public MsgThread::AsyncTask
        {
        public:
            Creator(TParams& params, IThreadRunner& runner) : m_params(params), m_runner(runner) {}

            void Execute() override
            {
                try
                {
                    m_obj.reset(new TObject(m_runner, m_params));
                }
                catch (...)
                {
                    m_failed.AtomicStore(1);
                    throw;
                }
                m_created.AtomicStore(1);
            }

            std::unique_ptr<TObject> m_obj;
            TParams& m_params;
            IThreadRunner& m_runner;
            Utils::AtomicInt m_failed;
            Utils::AtomicInt m_created;
        };

        // Deletes the test object on the test thread.
        template<class TObject>
        class Destructor : public MsgThread::AsyncTask
        {
        public:
            explicit Destructor(std::unique_ptr<TObject> object) : m_pObject(std::move(object))
            {
                ESS_ASSERT(m_pObject);
            }

            void Execute() override
            {
                m_pObject.reset();
                m_done.AtomicStore(1);
            }

            std::unique_ptr<TObject> m_pObject;
            Utils::AtomicInt m_done;
        };
    }

    class ThreadRunner
    {
    public:
        int m_stackSize = 0;
        int m_priority = Platform::Thread::LowPriority;
        // 0: no limit.
        int m_timeoutMs = 0;
        int m_pollPeriodMs = 50;
        // 0: no limit.
        int m_createTimeoutMs = 0;

        // True when the test object reported completion; false on a creation
        // failure, a time-out or an unexpected stop of the thread. TObject is
        // constructed as TObject(IThreadRunner&, TParams&) on the thread.
        template<class TObject, class TParams>
        bool Run(const std::string& threadName, TParams& params, IThreadRunnerEvents* events);

        // Fatal "m_helper.get() != 0" outside Run.
        IThreadRunner& getThreadRunner();

        // Polls the completion flag (see Run).
        bool WaitLoop(IThreadRunnerEvents* events);

        // Nothing to finish on this platform.
        static void FinalizeThreads() {}

    private:
        // Builds the object on the thread and waits for it; empty when its
        // constructor threw (the exception went to the thread's hooks).
        template<class TObject, class TParams>
        std::unique_ptr<TObject> AsyncCreate(MsgThread& thread, TParams& params);

        // Deletes the object on the thread and waits for it; at once on the
        // calling thread when the thread no longer runs.
        template<class TObject>
        void AsyncDelete(MsgThread& thread, std::unique_ptr<TObject> object);

        // Waits for the flag, polling every 50 ms; fatal "0 && \"Timeout\""
        // after m_createTimeoutMs (when set).
        void WaitForFlag(const Utils::AtomicInt& flag, const Utils::AtomicInt* failed) const;

        boost::shared_ptr<TR::Helper> m_helper;
    };

    void DoFinalizeThreads();

    template<class TObject, class TParams>
    bool ThreadRunner::Run(const std::string& threadName, TParams& params, IThreadRunnerEvents* events)
    {
        m_pollPeriodMs = 50;
        auto thread = std::make_unique<MsgThread>(threadName, static_cast<Platform::Thread::Priority>(m_priority),
                                                  true, MsgThreadStrict, static_cast<unsigned>(m_stackSize));
        m_helper = boost::make_shared<TR::Helper>(*thread);
        TR::HookThread threadHook(*m_helper, events, false);
        TR::HookThread poolHook(*m_helper, events, true);
        thread->AddErrorHook(Utils::SafeRef<IMsgProcessorErrorHook>(&threadHook, &threadHook));
        thread->GetThreadPool().SetErrorHook(Utils::SafeRef<IMsgProcessorErrorHook>(&poolHook, &poolHook));

        std::unique_ptr<TObject> object = AsyncCreate<TObject>(*thread, params);
        bool result = false;
        if (!object)
        {
            if (events != nullptr)
            {
                events->OnCreateObjectFail(*m_helper);
            }
        }
        else
        {
            // Deleted also when the wait throws.
            struct DeleteGuard
            {
                ThreadRunner& runner;
                MsgThread& thread;
                std::unique_ptr<TObject>& object;
                ~DeleteGuard() { runner.AsyncDelete(thread, std::move(object)); }
            } guard{*this, *thread, object};
            result = WaitLoop(events);
        }
        thread.reset();
        m_helper.reset();
        return result;
    }

    template<class TObject, class TParams>
    std::unique_ptr<TObject> ThreadRunner::AsyncCreate(MsgThread& thread, TParams& params)
    {
        auto creator = boost::make_shared<TR::Creator<TObject, TParams>>(params, *m_helper);
        thread.RunAsyncTask(creator);
        WaitForFlag(creator->m_created, &creator->m_failed);
        if (creator->m_failed.AtomicLoad() != 0)
        {
            return nullptr;
        }
        return std::move(creator->m_obj);
    }

    template<class TObject>
    void ThreadRunner::AsyncDelete(MsgThread& thread, std::unique_ptr<TObject> object)
    {
        if (!thread.IsRunning())
        {
            object.reset();
            return;
        }
        auto destructor = boost::make_shared<TR::Destructor<TObject>>(std::move(object));
        thread.RunAsyncTask(destructor);
        WaitForFlag(destructor->m_done, nullptr);
    }
}
