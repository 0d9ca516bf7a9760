#include "Platform/PlatformThread.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTryCatch.h"
#include "Utils/ExecuterWrapper.h"
#include "Utils/ThreadNames.h"

#include <boost/function.hpp>

#include <QDeadlineTimer>

#include <sys/time.h>

namespace Platform
{
    void detail::ThreadImpl::run()
    {
        m_owner.ThreadBodyInternalImpl();
        m_owner.MarkEnded();
    }

    Thread::Thread(const std::string& name, unsigned stackSize)
        : m_name(MakeThreadName(name)), m_thread(*this), m_id(nullptr)
    {
        if (stackSize != 0)
        {
            m_thread.setStackSize(stackSize);
        }
    }

    Thread::~Thread()
    {
        wait();
    }

    Thread::ThreadID Thread::getID() const
    {
        ESS_ASSERT(m_id != 0);
        return m_id;
    }

    void Thread::start(Priority priority)
    {
        m_thread.start(static_cast<QThread::Priority>(priority));
    }

    bool Thread::isRunning() const
    {
        return m_thread.isRunning();
    }

    void Thread::wait()
    {
        m_thread.wait(QDeadlineTimer(QDeadlineTimer::Forever));
        AfterJoin();
    }

    void Thread::MarkEnded()
    {
        std::lock_guard<std::mutex> lock(m_endMutex);
        m_ended = true;
    }

    void Thread::AfterJoin()
    {
        std::lock_guard<std::mutex> lock(m_endMutex);
    }

    void Thread::ThreadBodyInternalImpl()
    {
        const ThreadID id = GetCurrentThreadID();
        m_id = id;

        Utils::ThreadNames& names = Utils::ThreadNames::Instance();
        names.Register(id, m_name);
        // Unregistered on every way out of the body that does not end the
        // process.
        struct Unregister
        {
            Utils::ThreadNames& names;
            ThreadID id;
            ~Unregister() { names.Unregister(id); }
        } unregister{names, id};

        boost::function<void()> body = [this] { run(); };
        Utils::ExecuterWrapper<boost::function<void()>> executor(body);
        if (std::unique_ptr<Utils::ExceptionInfo> info = OsTryCatch(executor, TryCatchDiagnostic))
        {
            ESS::HaltOnUnexpected(*info, L"Platform::Thread");
        }
    }

    std::string Thread::MakeThreadName(const std::string& name)
    {
        return ThreadUtils::MakeThreadName(name);
    }

    std::string Thread::ThreadIdToStr(void* id)
    {
        return ThreadUtils::ThreadIdToStr(id);
    }

    std::string Thread::GetCurrentThreadName()
    {
        return Utils::ThreadNames::Instance().CurrentThreadName();
    }

    Thread::ThreadID Thread::GetCurrentThreadID()
    {
        return Platform::GetCurrentThreadID();
    }

    std::string ThreadUtils::MakeThreadName(const std::string& name)
    {
        return name + "/" + Thread::GetCurrentThreadName();
    }

    std::string ThreadUtils::ThreadIdToStr(void* id)
    {
        return std::to_string(reinterpret_cast<std::uintptr_t>(id));
    }

    Thread::ThreadID GetCurrentThreadID()
    {
        return QThread::currentThreadId();
    }

    std::int64_t GetCurrentThreadTimesMcs()
    {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        return static_cast<std::int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
    }
}
