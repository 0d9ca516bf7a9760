#pragma once
// Child processes. Platform::ExecuteProcess starts a program with its own
// argument list and environment (fork and execve) and returns a handle
// through which the caller waits for the child's end or asks it to terminate.
// Every started child is handed to one process-wide reaper thread, which
// collects ended children every 100 ms, so that none stays a zombie; a
// handle's Wait sees the child's end once the reaper has collected it, and
// after that the handle never signals the child's pid again (the system may
// have given it to another process).
//
// Any thread may start children. A handle is owned by its holders (shared);
// one thread waits on it at a time, and Kill or the handle's destruction may
// break that wait from another thread. A handle may outlive its child and the
// child the handle: destroying the handle does not signal the child.

#include "Platform/PlatformWaitable.h"
#include "Utils/IBasicInterface.h"

#include <boost/shared_ptr.hpp>

#include <QProcessEnvironment>

#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{
    class IProcExec : public Utils::IBasicInterface
    {
    public:
        // True when the child has ended and was collected; false when the
        // interval passed first, or the wait was broken (by Kill: every later
        // wait returns false at once).
        virtual bool Wait(const Interval& interval) = 0;

        // Breaks a running Wait, then sends SIGTERM to the child. Empty on
        // success, otherwise "Cannot kill '<pid>': <system error>" (the error
        // of a missing process once the child was collected). Does not wait
        // for the child's end.
        virtual std::wstring Kill() = 0;
    };

    struct ProcExecResult
    {
        std::wstring error;                     // empty on success
        boost::shared_ptr<IProcExec> handle;    // empty on failure
        std::int64_t pid = 0;                   // 0 on failure
    };

    // Starts the program at path name (an empty name is fatal) with args
    // after the program path and exactly the environment env (an empty one
    // starts it with no environment at all). The child gets an empty signal
    // mask, default signal dispositions and no descriptors above 2. A
    // program that cannot be executed still starts: the child ends at once
    // with status 1. Fails only when fork fails ("Fork failed").
    ProcExecResult ExecuteProcess(const std::wstring& name, const std::vector<std::wstring>& args,
                                  const QProcessEnvironment env);

    // Hands a child to the reaper (created with its thread on the first valid
    // call); false for pid < 1. Children still listed when the process ends
    // are written to the early debug log and left running.
    bool AddChildProcessToHandler(int pid, const std::wstring& name);
}
