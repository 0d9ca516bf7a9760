#pragma once
// Waitables: objects on which one thread blocks until something outside the
// program happens (a process ends, the parent process ends, a key is pressed,
// a named mutex becomes free). The wait loop and the asynchronous waiter turn
// them into events of a message thread; a child-process handle waits on its
// child through one.
//
// A waitable is owned by whoever made it (the factories hand out a
// std::unique_ptr) and is waited on by one thread at a time; Break() may come
// from any thread. On Linux BreakIsSupported() is false for every waitable:
// users wait with bounded intervals and poll instead of relying on Break().

#include "Platform/PlatformTypes.h"
#include "Utils/IBasicInterface.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Platform
{
    // A wait length in milliseconds; all ones means no limit.
    class Interval
    {
    public:
        static constexpr dword c_infinite = 0xFFFFFFFF;

        explicit Interval(dword ms = c_infinite) : m_ms(ms) {}

        static Interval Infinite() { return Interval(c_infinite); }

        dword Ms() const { return m_ms; }
        bool IsInfinite() const { return m_ms == c_infinite; }

    private:
        dword m_ms;
    };

    class IWaitable : public Utils::IBasicInterface
    {
    public:
        // True when the event happened; false when the interval passed first
        // or the waitable was broken.
        virtual bool Wait(const Interval& interval) = 0;
    };

    class IBreakingWaitable : public IWaitable
    {
    public:
        // Makes a running Wait return false after its current poll, and every
        // later Wait return false at once.
        virtual void Break() = 0;
        virtual bool BreakIsSupported() const = 0;
    };

    // What every waitable factory returns: the waitable, or none and the
    // reason.
    struct WaitableResult
    {
        std::unique_ptr<IBreakingWaitable> waitable;
        std::wstring error;
    };

    // Ends when no process with the id exists any more ("Invalid PID" for 0
    // and for negative ids, which name process groups).
    WaitableResult WaitableProcess(long pid);

    // Ends when the parent process has gone, that is when this process has a
    // parent other than the one it had when the waitable was made ("Can't get
    // parent PID" when the parent is not known).
    WaitableResult WaitableParentProcess();

    // Ends when a key byte other than 0 is waiting on the standard input.
    WaitableResult WaitableKeyboard();

    // Ends when this thread has locked the named mutex that another process
    // created ("Name must be not empty" for an empty name). Opening the mutex
    // may throw ESS::Exception. The waitable must be waited on, and destroyed,
    // on the thread that made it; it holds the lock from a successful Wait
    // until its destruction.
    WaitableResult WaitableNamedMutex(const std::string& name);

    // Waiting on a thread is not available on this platform ("Not implemented").
    WaitableResult WaitableThread(void* thread);

    // The parent process's id, and whether it is known (always on Linux).
    struct ParentProcessId
    {
        std::int64_t pid = 0;
        bool known = false;
    };

    ParentProcessId GetParentPID();

    // This process's own id.
    std::int64_t GetOwnPID();

    // Seams for what a test machine cannot change. A source replaces the real
    // one for every later call in the process; null restores the real one.
    // Each returns the source installed before.
    //  - the key poll of WaitableKeyboard (the real one is
    //    Platform::KeyWasPressed: the next byte on stdin, or -1);
    //  - the parent process id of GetParentPID (the real one is getppid).
    typedef int (*KeyPollSource)();
    KeyPollSource SetKeyPollSource(KeyPollSource source);

    typedef ParentProcessId (*ParentPidSource)();
    ParentPidSource SetParentPidSource(ParentPidSource source);
}
