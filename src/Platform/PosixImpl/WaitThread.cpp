// Platform::WaitThread: a bounded wait for the end of a POSIX thread: a join
// with an absolute real-time deadline.

#include "Platform/PlatformThread.h"
#include "Platform/PlatformTime.h"

#include <cerrno>

#include <pthread.h>
#include <time.h>

namespace Platform
{
    int WaitThread(void* thread, int ms)
    {
        const pthread_t target = reinterpret_cast<pthread_t>(thread);
        if (pthread_equal(target, pthread_self()))
        {
            return WaitThreadFailed;
        }
        timespec now{};
        if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        {
            return WaitThreadFailed;
        }
        const timespec deadline = AddMilliseconds(now, ms);

        // The join either succeeds (the thread ended and is joined now), runs
        // into the deadline (the thread stays joinable), or fails at once for
        // a thread that cannot be joined (for example a detached one), which
        // counts as ended.
        return pthread_timedjoin_np(target, nullptr, &deadline) == ETIMEDOUT ? WaitThreadTimeout
                                                                              : WaitThreadEnded;
    }
}
