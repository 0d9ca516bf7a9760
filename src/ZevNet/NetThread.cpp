#include "ZevNet/NetThread.h"

#include <mutex>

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
    }

    NetThread::NetThread(Key) : m_thread("NetThread")
    {
    }

    NetThread::~NetThread() = default;

    Utils::SafeRef<NetThread> NetThread::Instance()
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_context && !g_onceCreated)
        {
            g_context = std::make_unique<NetThread>(Key());
            g_onceCreated = true;
        }
        ESS_ASSERT(g_context && "Get NetThread instance after destroy");
        return Utils::SafeRef<NetThread>(g_context.get(), g_context.get());
    }

    void NetThread::ManualShutdown(bool allowRestart)
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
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
        return m_thread.Context();
    }

    bool NetThread::RunningInThread() const
    {
        return m_thread.RunningInThread();
    }

    RunBlocked::RunBlocked() : m_thread(NetThread::Instance())
    {
    }
}
