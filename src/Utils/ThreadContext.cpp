#include "Utils/ThreadContext.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/FuncRAII.h"
#include "Utils/LockGuard.h"
#include "Utils/ThreadNames.h"
#include "Utils/ThreadSyncEvent.h"

#include <boost/bind/bind.hpp>
#include <boost/make_shared.hpp>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace Utils
{
    namespace
    {
        using ThreadID = ThreadContext::ThreadID;

        // The wait-for graph of the synchronous calls in progress: one edge
        // (waiting thread, target thread) per call. Only a direct reverse
        // edge counts as a deadlock; longer cycles are not detected.
        class DeadlockDetector
        {
        public:
            using Pair = std::pair<ThreadID, ThreadID>;

            static DeadlockDetector& Instance()
            {
                static DeadlockDetector detector;
                return detector;
            }

            boost::function<void()> Register(const Pair& pair)
            {
                LockGuard lock(m_mutex);
                if (Find(pair) >= 0)
                {
                    Fail("duplicate", pair);
                }
                if (Find(Pair(pair.second, pair.first)) >= 0)
                {
                    Fail("Deadlock detected", pair);
                }
                m_edges.push_back(pair);
                return [this, pair] { Remove(pair); };
            }

        private:
            int Find(const Pair& pair) const
            {
                for (std::size_t i = 0; i < m_edges.size(); ++i)
                {
                    if (m_edges[i] == pair)
                    {
                        return static_cast<int>(i);
                    }
                }
                return -1;
            }

            void Remove(const Pair& pair)
            {
                LockGuard lock(m_mutex);
                const int i = Find(pair);
                ESS_ASSERT(i >= 0);
                m_edges.erase(m_edges.begin() + i);
            }

            // Ends the process; the mutex stays held.
            [[noreturn]] static void Fail(const std::string& text, const Pair& pair)
            {
                ESS_HALT(ESS::ToWide(text + "; " + PairToString(pair)));
            }

            static std::string PairToString(const Pair& pair)
            {
                return ThreadToString(pair.first) + " -> " + ThreadToString(pair.second);
            }

            // "name (id)", or the id alone for a thread without a name.
            static std::string ThreadToString(ThreadID id)
            {
                const std::string idText = Platform::Thread::ThreadIdToStr(id);
                const std::string name = ThreadNames::Instance().ThreadName(id);
                return name.empty() ? idText : name + " (" + idText + ")";
            }

            Platform::Mutex m_mutex;
            std::vector<Pair> m_edges;
        };

        // One blocking call as the target thread sees it. It takes the wait
        // out of the detector and releases the caller after fn has run, also
        // when fn throws, and also when the call is dropped without running
        // (its last copy goes unrun, or queueing it failed), so that the
        // caller is never left waiting on an event nobody will make ready.
        // started tells the released caller whether fn was run.
        class SyncCall
        {
        public:
            SyncCall(const boost::function<void()>& fn,
                     const boost::shared_ptr<ThreadSyncEvent>& event,
                     const boost::function<void()>& removeEdge,
                     const std::shared_ptr<std::atomic<bool>>& started)
                : m_fn(fn), m_event(event), m_removeEdge(removeEdge), m_started(started)
            {
            }

            SyncCall(const SyncCall&) = delete;
            SyncCall& operator=(const SyncCall&) = delete;

            ~SyncCall() { Finish(); }

            void Run()
            {
                const FuncRAII finish([this] { Finish(); });
                *m_started = true;
                m_fn();
            }

        private:
            void Finish()
            {
                if (m_finished)
                {
                    return;
                }
                m_finished = true;
                if (m_removeEdge)
                {
                    m_removeEdge();
                }
                ThreadSyncEvent::Ready(m_event);
            }

            const boost::function<void()> m_fn;
            const boost::shared_ptr<ThreadSyncEvent> m_event;
            const boost::function<void()> m_removeEdge;
            const std::shared_ptr<std::atomic<bool>> m_started;
            bool m_finished = false;
        };
    }

    ThreadContext::ThreadContext(const RunFn& runInThreadFn, bool currentThread,
                                 boost::optional<ThreadID> id)
    {
        ESS_ASSERT(runInThreadFn);
        m_alive = std::make_shared<std::atomic<bool>>(true);
        m_runFn = runInThreadFn;
        if (id)
        {
            m_id = id;
        }
        else if (currentThread)
        {
            m_id = Platform::Thread::GetCurrentThreadID();
        }
        else
        {
            m_id = GetRunThreadId();
        }
    }

    ThreadContext::ThreadContext(const ThreadContext& other)
        : m_alive(std::make_shared<std::atomic<bool>>(true)), m_runFn(other.m_runFn), m_id(other.m_id)
    {
    }

    ThreadContext::~ThreadContext()
    {
        *m_alive = false;
    }

    void ThreadContext::RunAsync(const boost::function<void()>& fn, int delay) const
    {
        ESS_ASSERT(fn);
        std::shared_ptr<std::atomic<bool>> alive = m_alive;
        m_runFn([alive, fn] {
                    if (*alive)
                    {
                        fn();
                    }
                },
                delay);
    }

    void ThreadContext::RunSync(const boost::function<void()>& fn, Platform::dword timeout) const
    {
        ESS_ASSERT(fn);
        if (IsCurrent())
        {
            fn();
            return;
        }
        RunSyncImpl(fn, timeout);
    }

    void ThreadContext::RunSyncImpl(const boost::function<void()>& fn, Platform::dword timeout) const
    {
        ESS_ASSERT(fn);
        boost::function<void()> removeEdge;
        if (m_id)
        {
            removeEdge = RegisterBlock(Platform::Thread::GetCurrentThreadID(), *m_id);
        }
        // Unbound: when queueing fails, the dropped call makes the event ready
        // on this, the waiting thread.
        const auto event = boost::make_shared<ThreadSyncEvent>(false);
        const auto started = std::make_shared<std::atomic<bool>>(false);
        {
            const auto call = boost::make_shared<SyncCall>(fn, event, removeEdge, started);
            RunAsync(boost::bind(&SyncCall::Run, call), 0);
        }
        ESS_ASSERT(event->Wait(timeout));
        if (!*started)
        {
            ESS_THROW(CallNotRun, L"The blocking call was dropped by its thread without running");
        }
    }

    bool ThreadContext::IsCurrent() const
    {
        ESS_ASSERT(m_id);
        return Platform::Thread::GetCurrentThreadID() == *m_id;
    }

    ThreadContext::ThreadID ThreadContext::GetRunThreadId() const
    {
        ThreadID id = nullptr;
        RunSyncImpl([&id] { id = Platform::Thread::GetCurrentThreadID(); }, ThreadSyncEvent::Infinite);
        return id;
    }

    boost::function<void()> ThreadContext::RegisterBlock(ThreadID waiting, ThreadID target)
    {
        return DeadlockDetector::Instance().Register(DeadlockDetector::Pair(waiting, target));
    }
}
