#include "iCore/MsgThreadFn.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/FuncRAII.h"
#include "Utils/SafeRef.h"
#include "Utils/ThreadSyncEvent.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgTimer.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

namespace iCore
{
    namespace
    {
        class Runner : public MsgThread::AsyncTask
        {
        public:
            explicit Runner(const boost::function<void()>& fn) : m_fn(fn) {}
            void Execute() override { m_fn(); }

        private:
            boost::function<void()> m_fn;
        };

        // Owned by its thread (destroy list); deletes itself after its one
        // call, and goes with the thread when the thread stops first.
        class DelayedRunner : public MsgObject
        {
        public:
            DelayedRunner(MsgThread& thread, const boost::function<void()>& fn)
                : MsgObject(thread, OwnedByThread), m_timer(this, &DelayedRunner::OnTimer), m_fn(fn)
            {
            }

            void Init(int delayMs)
            {
                m_timer.Start(static_cast<Platform::dword>(delayMs), false);
            }

        private:
            void OnTimer(MsgTimerT<int>*)
            {
                const Utils::FuncRAII deleteSelf([this] { AsyncDeleteSelf(); });
                m_fn();
            }

            MsgTimerT<int> m_timer;
            boost::function<void()> m_fn;
        };

        // The call of MsgThreadFnBlocked. Its caller is released exactly
        // once: after fn ran (also when fn threw), or when the call goes
        // without having run (its message was discarded, or the post
        // failed). `ran` belongs to the caller, who reads it only after the
        // release.
        class BlockedCall
        {
        public:
            BlockedCall(const boost::function<void()>& fn, boost::shared_ptr<Utils::ThreadSyncEvent> event,
                        bool& ran)
                : m_fn(fn), m_event(std::move(event)), m_ran(&ran)
            {
            }

            ~BlockedCall()
            {
                if (m_ran != nullptr)
                {
                    Utils::ThreadSyncEvent::Ready(m_event);
                }
            }

            BlockedCall(const BlockedCall&) = delete;
            BlockedCall& operator=(const BlockedCall&) = delete;

            void Run()
            {
                *m_ran = true;
                m_ran = nullptr;
                const Utils::FuncRAII release([this] { Utils::ThreadSyncEvent::Ready(m_event); });
                m_fn();
            }

        private:
            boost::function<void()> m_fn;
            boost::shared_ptr<Utils::ThreadSyncEvent> m_event;
            bool* m_ran;
        };
    }

    void MsgThreadFn(MsgThread& thread, const boost::function<void()>& fn)
    {
        ESS_ASSERT(fn);
        thread.RunAsyncTask(boost::make_shared<Runner>(fn));
    }

    void MsgThreadFnDelayed(MsgThread& thread, const boost::function<void()>& fn, int delayMs)
    {
        ESS_ASSERT(fn && delayMs > 0);
        // The thread owns the runner through its destroy list.
        auto* runner = new DelayedRunner(thread, fn);
        runner->PutMsg(runner, &DelayedRunner::Init, delayMs, false);
    }

    void MsgThreadFnBlocked(MsgThread& thread, const boost::function<void()>& fn)
    {
        ESS_ASSERT(fn);
        if (thread.InCurrentThreadContext())
        {
            fn();
            return;
        }
        const Utils::SafeRef<MsgThread> threadRef(&thread, &thread);
        // Unbound: a failed post readies it on this very thread.
        auto event = boost::make_shared<Utils::ThreadSyncEvent>(false);
        bool ran = false;
        {
            auto call = boost::make_shared<BlockedCall>(fn, event, ran);
            MsgThreadFn(thread, boost::bind(&BlockedCall::Run, call));
        }
        event->Wait(Utils::ThreadSyncEvent::Infinite);
        if (!ran)
        {
            // Discarded unrun: the thread stopped before reaching it.
            thread.ThrowNotRunning();
        }
    }

    void MsgThreadFnStrong(MsgThread& thread, const boost::function<void()>& fn)
    {
        thread.RunStrong(fn);
    }
}
