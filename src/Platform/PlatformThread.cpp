/*
 * Runs one body on a pthread and lets other threads start it, watch it and wait for its end. start
 * creates the thread, whose Entry calls ThreadBodyInternalImpl; that publishes the id, registers
 * the name and runs the body. m_joinMutex covers m_started and m_joined, so starting and joining
 * exclude each other, and an object that has started once never starts again.
 */
#include "Platform/PlatformThread.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTime.h"
#include "Platform/PlatformTryCatch.h"
#include "Utils/ExecuterWrapper.h"
#include "Utils/FuncRAII.h"
#include "Utils/ThreadNames.h"

#include <boost/function.hpp>

#include <QThread>

#include <cerrno>
#include <sched.h>

namespace Platform
{
    namespace
    {
        // Scheduling of a new thread as QThread sets it on Linux: the
        // creator's, or ordinary time-sharing; idle scheduling cannot be
        // asked for at creation, the new thread switches to it itself.
        void SetScheduling(pthread_attr_t& attr, Thread::Priority priority)
        {
            if (priority == Thread::InheritPriority)
            {
                pthread_attr_setinheritsched(&attr, PTHREAD_INHERIT_SCHED);
                return;
            }
            // SCHED_OTHER accepts only priority 0, which the zeroed parameter supplies. Without
            // the explicit setting below, the policy in the attributes would be ignored.
            sched_param param{};
            pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
            pthread_attr_setschedpolicy(&attr, SCHED_OTHER);
            pthread_attr_setschedparam(&attr, &param);
        }
    }

    // The full name is built here, so its second half is the constructing thread's name, even if
    // another thread calls start.
    Thread::Thread(const std::string& name, unsigned stackSize)
        : m_name(MakeThreadName(name)), m_stackSize(stackSize), m_id(nullptr)
    {
    }

    // Members of a derived class are already destroyed at this point, so a body that uses them has
    // to be finished earlier.
    Thread::~Thread()
    {
        wait();
    }

    void Thread::start(Priority priority)
    {
        std::lock_guard<std::mutex> lock(m_joinMutex);
        if (m_started)
        {
            return;
        }
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        if (m_stackSize != 0)
        {
            pthread_attr_setstacksize(&attr, m_stackSize);
        }
        SetScheduling(attr, priority);

        // Both fields are set before creation because the new thread reads the priority and clears
        // m_running; setting them afterwards could mark a finished thread as running.
        m_priority = priority;
        m_running = true;
        int rc = pthread_create(&m_thread, &attr, &Entry, this);
        if (rc == EPERM)
        {
            // Not allowed to choose the scheduling: take the creator's.
            pthread_attr_setinheritsched(&attr, PTHREAD_INHERIT_SCHED);
            rc = pthread_create(&m_thread, &attr, &Entry, this);
        }
        pthread_attr_destroy(&attr);
        // After a failed creation m_started stays false, so wait returns at once and start may be
        // tried again.
        m_started = rc == 0;
        if (!m_started)
        {
            m_running = false;
        }
    }

    bool Thread::isRunning() const
    {
        return m_running;
    }

    void Thread::wait()
    {
        // The thread itself must not wait for its own end, nor block on the
        // lock that a waiter holds while it joins.
        if (m_id == GetCurrentThreadID())
        {
            return;
        }
        std::lock_guard<std::mutex> lock(m_joinMutex);
        if (!m_started || m_joined)
        {
            return;
        }
        // A pthread may be joined only once. The lock is held meanwhile, so a second waiter blocks
        // until the thread has ended and then finds m_joined set.
        pthread_join(m_thread, nullptr);
        m_joined = true;
    }

    void* Thread::Entry(void* self)
    {
        Thread& thread = *static_cast<Thread*>(self);
        if (thread.m_priority == IdlePriority)
        {
            const sched_param param{};
            pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
        }
        thread.ThreadBodyInternalImpl();
        // Cleared just before the thread returns, so isRunning can be false while a join is still
        // needed.
        thread.m_running = false;
        return nullptr;
    }

    Thread::ThreadID Thread::getID() const
    {
        // The new thread sets the id itself, so it can still be null just after start returns;
        // asking that early is fatal.
        ESS_ASSERT_AT(m_id != 0, "Platform::Thread::ThreadID Platform::Thread::getID() const", 131);
        return m_id;
    }

    void Thread::ThreadBodyInternalImpl()
    {
        const ThreadID id = GetCurrentThreadID();
        m_id = id;

        Utils::ThreadNames& names = Utils::ThreadNames::Instance();
        names.Register(id, m_name);
        // Unregistered on every way out of the body that does not end the
        // process.
        const Utils::FuncRAII unregister([&names, id] { names.Unregister(id); });

        boost::function<void()> body = [this] { run(); };
        Utils::ExecuterWrapper<boost::function<void()>> executor(body);
        // An exception from the body comes back as info and goes to HaltOnUnexpected instead of
        // leaving the thread function.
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
        // "Worker" created on a thread named "Main" becomes "Worker/Main", so nested threads show
        // their line of creators.
        return name + "/" + Thread::GetCurrentThreadName();
    }

    std::string ThreadUtils::ThreadIdToStr(void* id)
    {
        // The id is written in decimal: 0xff gives "255".
        return std::to_string(reinterpret_cast<std::uintptr_t>(id));
    }

    Thread::ThreadID GetCurrentThreadID()
    {
        return QThread::currentThreadId();
    }

    std::int64_t GetCurrentThreadTimesMcs()
    {
        return GetSystemMicrosecTickCount();
    }
}
