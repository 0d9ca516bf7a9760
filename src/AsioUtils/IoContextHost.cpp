#include "AsioUtils/IoContextHost.h"

#include "AsioUtils/IoContextThread.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/GlobalMutexScope.h"

namespace AsioUtils
{
    // The process's one host: the running thread, its context and the count
    // of references. All change only under the global mutex, and the thread
    // and its context only while the count goes from 0 to 1 or from 1 to 0,
    // so the holders of a reference read them without the mutex.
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
            const Utils::GlobalMutexScope lock;
            ++m_counter;
            if (m_pContext == nullptr)
            {
                StartThread();
            }
            ESS_ASSERT(m_pContext);
        }

        void RemoveRef()
        {
            const Utils::GlobalMutexScope lock;
            ESS_ASSERT(m_counter > 0);
            --m_counter;
            if (m_counter != 0)
            {
                return;
            }
            ESS_ASSERT(m_pContext);
            ESS_ASSERT(!m_thread->RunningInThread());
            m_thread.reset();
            m_pContext = nullptr;
        }

        boost::asio::io_context& Context() const
        {
            ESS_ASSERT(m_pContext);
            return *m_pContext;
        }

        bool RunningInIoThread() const
        {
            return m_thread && m_thread->RunningInThread();
        }

    private:
        void StartThread()
        {
            ESS_ASSERT(!m_thread);
            m_thread = std::make_unique<IoContextThread>("AsioIo");
            m_pContext = m_thread->ServedContext();
        }

        std::unique_ptr<IoContextThread> m_thread;
        boost::asio::io_context* m_pContext = nullptr;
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
        return m_host.RunningInIoThread();
    }

    namespace
    {
        // The process's host is never destroyed: objects that end with the
        // process, in any order with it, may still hold references at exit;
        // the last of them stops and joins the thread then.
        union ProcessHost
        {
            ProcessHost() : host() {}
            ~ProcessHost() {}
            IoContextHost host;
        };
    }

    IoContextRef GetIoContextRef()
    {
        static ProcessHost g_host;
        return IoContextRef(g_host.host);
    }

    namespace details
    {
        void AssertNotInIoThread(const IoContextRef& ref)
        {
            ESS_ASSERT(!ref.RunningInIoThread());
        }
    }
}
