/*
 * Keeps one network thread for the process and decides when it may be created or destroyed.
 * Instance(), ManualShutdown and ShutdownIfUnused all work on g_context and g_onceCreated under
 * g_mutex; the flag tells a thread that may be built from one that was finally shut down.
 * References handed out by Instance() count themselves in m_holders, which ShutdownIfUnused
 * consults. RunBlocked keeps such a reference and uses the thread's io_context to run functions.
 */
#include "ZevNet/NetThread.h"

#include "ZevLogV2/ZevLogRootV2.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <typeinfo>

namespace ZevNet
{
    namespace
    {
        // The instance lock, the holder and the flag that forbids a new thread
        // after a final shut-down. At process exit a thread still held is
        // destroyed by the holder.
        std::mutex g_mutex;
        std::unique_ptr<NetThread> g_context;
        bool g_onceCreated = false;

        // Inside the handler of an exception that escaped a handler on the
        // thread.
        [[noreturn]] void HaltOnEscapedException()
        {
            // Rethrows the exception being handled to sort it by type, so this may only be called
            // while one is active; a bare throw without one ends in std::terminate.
            try
            {
                throw;
            }
            catch (const std::exception& e)
            {
                ESS_HALT(ESS::ToWide(std::string("Type=") + typeid(e).name() + " " + e.what()));
            }
            catch (...)
            {
                ESS_HALT(L"Unknown exception");
            }
            std::abort();
        }
    }

    // m_thread is declared before m_pIoContext, so it is already constructed when its context is
    // asked for.
    NetThread::NetThread(Key)
        : m_log(ZevLogV2::RootNode(), "NetThread"), m_thread("NetThread", HaltOnEscapedException),
          m_pIoContext(m_thread.ServedContext())
    {
        ESS_ASSERT(m_pIoContext != nullptr);
    }

    NetThread::~NetThread() = default;

    Utils::SafeRef<NetThread> NetThread::Instance()
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_context && !g_onceCreated)
        {
            g_context = std::make_unique<NetThread>(Key());
            // Set only after construction succeeded: if the constructor throws, both globals stay
            // unset and the next Instance() tries again.
            g_onceCreated = true;
        }
        ESS_ASSERT(g_context && "Get NetThread instance after destroy");
        // Built while the lock is still held, so ShutdownIfUnused cannot destroy the thread
        // between the check and the new reference.
        return Utils::SafeRef<NetThread>(g_context.get(), g_context.get());
    }

    void NetThread::ManualShutdown(bool allowRestart)
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        // Does not consult m_holders, unlike ShutdownIfUnused. Without allowRestart the flag stays
        // true, which makes a later Instance() fail its assertion.
        g_context.reset();
        if (allowRestart)
        {
            g_onceCreated = false;
        }
    }

    bool NetThread::ShutdownIfUnused()
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_context)
        {
            return true;
        }
        if (g_context->m_holders.load() != 0)
        {
            return false;
        }
        g_context.reset();
        g_onceCreated = false;
        return true;
    }

    void NetThread::IncSafeRef(Utils::BaseSafeRef* ref) const
    {
        // Counted before the base registers the reference, and in DecSafeRef uncounted after the
        // base releases it, so m_holders does not read zero while a registration remains.
        ++m_holders;
        SafeRefServer::IncSafeRef(ref);
    }

    void NetThread::DecSafeRef(Utils::BaseSafeRef* ref) const
    {
        SafeRefServer::DecSafeRef(ref);
        --m_holders;
    }

    boost::asio::io_context& NetThread::GetIoContext() const
    {
        ESS_ASSERT(m_pIoContext);
        return *m_pIoContext;
    }

    bool NetThread::RunningInThread() const
    {
        return m_thread.RunningInThread();
    }

    RunBlocked::RunBlocked() : m_thread(NetThread::Instance())
    {
    }

    void RunBlocked::Run(const boost::function<void()>& fn) const
    {
        // The explicit template argument selects the template overload; a plain Run(fn) would pick
        // this function again and recurse without end.
        Run<boost::function<void()>>(fn);
    }
}
