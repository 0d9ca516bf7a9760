#pragma once
// TestSupport::RefuseForksOnThisThread: for one thread, a process that may
// start no more processes. It installs a seccomp filter on the calling
// thread, which the threads it starts afterwards inherit: every fork then
// fails with EAGAIN, while threads can still be started (a clone3 call is
// refused as unknown, ENOSYS, so the C library makes them with clone, and a
// clone that makes a thread is let through). The filter cannot be taken off:
// it lasts as long as the thread, so a test sets it on a thread it starts for
// the purpose.

namespace TestSupport
{
    // False (errno tells why) when the system refuses the filter.
    bool RefuseForksOnThisThread();
}
