#include "iCore/MsgThreadFn.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/FuncRAII.h"
#include "Utils/SafeRef.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgTimer.h"

#include <boost/make_shared.hpp>

#include <condition_variable>
#include <mutex>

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

        // Where the caller of MsgThreadFnBlocked waits: released once, with
        // whether the function ran. Shared by the caller and the call, so
        // that the release may still touch it after the caller has gone.
        // The waiter is woken after the lock is let go: it wakes once, and
        // does not block again on the lock its waker still holds.
        class BlockedRelease
        {
        public:
            void Release(bool ran)
            {
                {
                    const std::lock_guard<std::mutex> lock(m_mutex);
                    m_state = ran ? Ran : Dropped;
                }
                m_released.notify_one();
            }

            // True when the function ran.
            bool Wait()
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_released.wait(lock, [this] { return m_state != Waiting; });
                return m_state == Ran;
            }

        private:
            enum State
            {
                Waiting,
                Ran,
                Dropped,
            };
            std::mutex m_mutex;
            std::condition_variable m_released;
            State m_state = Waiting;
        };

        // The call of MsgThreadFnBlocked, a task of the thread's executor.
        // Its caller is released exactly once: after fn ran (also when fn
        // threw), or when the task goes without having run (its message was
        // discarded, or the post failed). fn belongs to the caller, who
        // waits until the release: the call borrows it.
        class BlockedCall : public MsgThread::AsyncTask
        {
        public:
            BlockedCall(const boost::function<void()>& fn, boost::shared_ptr<BlockedRelease> release)
                : m_fn(fn), m_release(std::move(release))
            {
            }

            ~BlockedCall() override
            {
                if (!m_ran)
                {
                    m_release->Release(false);
                }
            }

            BlockedCall(const BlockedCall&) = delete;
            BlockedCall& operator=(const BlockedCall&) = delete;

            void Execute() override
            {
                m_ran = true;
                const ReleaseOnExit release{*m_release};
                m_fn();
            }

        private:
            struct ReleaseOnExit
            {
                BlockedRelease& release;
                ~ReleaseOnExit() { release.Release(true); }
            };

            const boost::function<void()>& m_fn;
            boost::shared_ptr<BlockedRelease> m_release;
            bool m_ran = false;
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
        auto release = boost::make_shared<BlockedRelease>();
        // A failed post frees the call here, which releases this very thread.
        thread.RunAsyncTask(boost::make_shared<BlockedCall>(fn, release));
        if (!release->Wait())
        {
            // Discarded unrun: the thread stopped before reaching it.
            thread.ThrowNotRunning(ModuleKey());
        }
    }

    void MsgThreadFnStrong(MsgThread& thread, const boost::function<void()>& fn)
    {
        thread.RunStrong(fn);
    }
}
