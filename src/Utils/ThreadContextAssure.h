#pragma once
// Utils::IThreadContextAssure: the guard an object runs each operation
// under: EnterScope before, LeaveScope after (also when the operation fails;
// use ThreadContextScope). Two kinds:
//  - MutexContextAssure serialises the operations of any threads with a
//    non-recursive mutex: an operation must not enter again while inside;
//  - AsserterContextAssure confines them to the thread that made the guard:
//    entering, and destroying the guard, on another thread is fatal
//    ("Current()").

#include "Platform/PlatformMutex.h"
#include "Utils/IBasicInterface.h"
#include "Utils/ThreadContextChecker.h"

#include <boost/noncopyable.hpp>

namespace Utils
{
    class IThreadContextAssure : public IBasicInterface
    {
    public:
        virtual void EnterScope() = 0;
        virtual void LeaveScope() = 0;
    };

    class MutexContextAssure : public IThreadContextAssure, boost::noncopyable
    {
    public:
        void EnterScope() override { m_mutex.lock(); }
        void LeaveScope() override { m_mutex.unlock(); }

    private:
        Platform::Mutex m_mutex;
    };

    class AsserterContextAssure : public IThreadContextAssure, boost::noncopyable
    {
    public:
        AsserterContextAssure() : m_checker(true) {}

        void EnterScope() override { m_checker.Assert(); }
        void LeaveScope() override {}

    private:
        ThreadContextChecker m_checker;
    };

    // Inside the guard for the life of the scope.
    class ThreadContextScope : boost::noncopyable
    {
    public:
        explicit ThreadContextScope(IThreadContextAssure& assure) : m_assure(assure) { m_assure.EnterScope(); }
        ~ThreadContextScope() { m_assure.LeaveScope(); }

    private:
        IThreadContextAssure& m_assure;
    };
}
