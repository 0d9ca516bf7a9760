#pragma once
// ZevNet::NetThread: the one thread ("NetThread/" + the creator's name) on
// which every ZevNet socket does its input and output. It is created by the
// first Instance() and lives until ManualShutdown, ShutdownIfUnused or the
// end of the process. An exception that escapes a handler on it ends the
// process: the fatal "Type=<run-time type> <what()>" for a std::exception,
// "Unknown exception" for anything else, then abort. It keeps the log node
// "NetThread" (a child of the root) for its life.
// Callers hold it through Utils::SafeRef<NetThread>: destroying it while a
// reference lives (a socket, a blocking call, an I/O-side object) is fatal.
// The thread counts those holders, so that a user who started work on it
// and has ended that work can shut it down unless someone else (say, the
// UDP log output) still needs it: ShutdownIfUnused.
//
// ZevNet::RunBlocked: runs a function on NetThread while the caller waits
// without a time limit. Never on NetThread itself (fatal: it would wait for
// itself). Making one takes a reference to NetThread, starting it if needed.
// An empty function is the fatal call of an empty function, on NetThread.
//
// ZevNet::BlockedCreate<T>: owns an I/O-side object that is created, and
// deleted, on NetThread while its owner waits. The owner side of a socket
// holds one; destroying the holder deletes the object.
//
// The instance lock is held while the thread is created and while it is
// destroyed, so concurrent first users wait until the thread serves, and no
// user gets a thread that is being destroyed.

#include "AsioUtils/IoContextThread.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/SafeRef.h"
#include "ZevLogV2/ZevLogNodeV2.h"

#include <boost/asio/io_context.hpp>
#include <boost/function.hpp>

#include <atomic>
#include <memory>

namespace ZevNet
{
    class NetThread : public virtual Utils::SafeRefServer
    {
        struct Key
        {
        };

    public:
        explicit NetThread(Key);
        ~NetThread() override;

        // The running thread, started on first use. After ManualShutdown(false)
        // it is fatal "g_context && \"Get NetThread instance after destroy\"".
        static Utils::SafeRef<NetThread> Instance();
        // Destroys the running thread (stopping and joining it); with
        // allowRestart the next Instance() starts a new one. Only while no
        // socket exists and no blocking call is in progress.
        static void ManualShutdown(bool allowRestart);
        // Destroys the running thread, allowing a restart, only when nothing
        // holds it; a held thread goes on serving its holders. A final
        // shut-down stays final. Returns whether no thread runs afterwards.
        static bool ShutdownIfUnused();

        void IncSafeRef(Utils::BaseSafeRef* ref) const override;
        void DecSafeRef(Utils::BaseSafeRef* ref) const override;

        // Fatal "m_pIoContext" when the thread serves no context.
        boost::asio::io_context& GetIoContext() const;
        bool RunningInThread() const;

    private:
        // The live references; a new one is only taken from an existing one
        // or by Instance(), under the instance lock.
        mutable std::atomic<int> m_holders{0};
        ZevLogV2::Log m_log;
        AsioUtils::IoContextThread m_thread;
        // The thread's context from construction on (it serves as long as
        // this object lives).
        boost::asio::io_context* m_pIoContext = nullptr;
    };

    class RunBlocked
    {
    public:
        RunBlocked();

        void Run(const boost::function<void()>& fn) const;

        template<class TFn>
        auto Run(const TFn& fn) const -> decltype(fn())
        {
            ESS_ASSERT(!m_thread->RunningInThread());
            return AsioUtils::RunSync(m_thread->GetIoContext(), fn);
        }

        NetThread& Thread() const { return *m_thread; }

    private:
        Utils::SafeRef<NetThread> m_thread;
    };

    // T has a virtual destructor or is final; its object lives on NetThread.
    template<class T>
    class BlockedCreate : public RunBlocked
    {
    public:
        BlockedCreate() = default;
        BlockedCreate(const BlockedCreate&) = delete;
        BlockedCreate& operator=(const BlockedCreate&) = delete;
        ~BlockedCreate() { Clear(); }

        // Deletes the held object, then holds what create returns (made on
        // NetThread); a null result is fatal "m_pObj != 0".
        template<class TCreate>
        void Reset(const TCreate& create)
        {
            Clear();
            T* const created = Run([&create] { return static_cast<T*>(create()); });
            m_pObj.reset(created);
            ESS_ASSERT(m_pObj != 0);
        }

        // Deletes the held object on NetThread; nothing when none is held.
        void Clear()
        {
            if (!m_pObj)
            {
                return;
            }
            Run([this] { m_pObj.reset(); });
        }

        T& operator*() const
        {
            ESS_ASSERT(m_pObj != 0);
            return *m_pObj;
        }
        T* operator->() const { return &**this; }

    private:
        std::unique_ptr<T> m_pObj;
    };
}
