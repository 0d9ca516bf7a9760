#include "AsioUtils/IoContextHost.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/Mutexed.h"
#include "Utils/ThreadRunFn.h"

#include <boost/asio/executor_work_guard.hpp>

#include <atomic>

namespace AsioUtils
{
    // The process's one host: its thread, the context that lives on that
    // thread's stack, and the count of references. Changed only under the
    // global mutex; the context pointer is read without it by holders of a
    // reference, so it is atomic.
    class IoContextHost
    {
    public:
        IoContextHost() = default;
        IoContextHost(const IoContextHost&) = delete;
        IoContextHost& operator=(const IoContextHost&) = delete;

        ~IoContextHost()
        {
            ESS_ASSERT(m_counter == 0);
            ESS_ASSERT(!m_thread);
        }

        void AddRef()
        {
            const GlobalLock lock;
            ++m_counter;
            if (m_pContext.load() == nullptr)
            {
                StartThread();
            }
            ESS_ASSERT(m_pContext.load());
        }

        void RemoveRef()
        {
            const GlobalLock lock;
            ESS_ASSERT(m_counter > 0);
            --m_counter;
            if (m_counter != 0)
            {
                return;
            }
            boost::asio::io_context* const pContext = m_pContext.load();
            ESS_ASSERT(pContext);
            ESS_ASSERT(!pContext->get_executor().running_in_this_thread());
            pContext->stop();
            m_thread.reset();
            m_pContext.store(nullptr);
        }

        boost::asio::io_context& Context() const
        {
            boost::asio::io_context* const pContext = m_pContext.load();
            ESS_ASSERT(pContext);
            return *pContext;
        }

    private:
        struct GlobalLock
        {
            GlobalLock() { Utils::GlobalMutextLock(); }
            ~GlobalLock() { Utils::GlobalMutextUnlock(); }
        };

        void StartThread()
        {
            ESS_ASSERT(!m_thread);
            const auto started = boost::make_shared<Utils::ThreadSyncEvent>();
            m_thread = Utils::CreateThreadRunFn([this, started] { ThreadBody(started); }, "AsioIo");
            started->Wait(Utils::ThreadSyncEvent::Infinite);
        }

        void ThreadBody(const boost::shared_ptr<Utils::ThreadSyncEvent>& started)
        {
            boost::asio::io_context context;
            m_pContext.store(&context);
            Utils::ThreadSyncEvent::Ready(started);
            {
                auto work = boost::asio::make_work_guard(context);
                context.run();
            }
            m_pContext.store(nullptr);
            // The context goes here: its services shut down and the handlers
            // still queued are destroyed without running.
        }

        std::unique_ptr<Utils::IVirtualDestroy> m_thread;
        std::atomic<boost::asio::io_context*> m_pContext{nullptr};
        int m_counter = 0;
    };

    IoContextRef::IoContextRef(IoContextHost& host) : m_host(host)
    {
        m_host.AddRef();
    }

    IoContextRef::IoContextRef(const IoContextRef& other) : m_host(other.m_host)
    {
        m_host.AddRef();
    }

    IoContextRef::~IoContextRef()
    {
        m_host.RemoveRef();
    }

    boost::asio::io_context& IoContextRef::Context() const
    {
        return m_host.Context();
    }

    bool IoContextRef::RunningInIoThread() const
    {
        return Context().get_executor().running_in_this_thread();
    }

    IoContextRef GetIoContextRef()
    {
        static IoContextHost g_host;
        return IoContextRef(g_host);
    }

    namespace details
    {
        void AssertNotInIoThread(const IoContextRef& ref)
        {
            ESS_ASSERT(!ref.RunningInIoThread());
        }
    }
}
