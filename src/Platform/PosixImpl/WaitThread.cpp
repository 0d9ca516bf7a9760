// Platform::WaitThread: a bounded wait for the end of a POSIX thread: a join
// with an absolute real-time deadline.

#include "Platform/PlatformThread.h"

#include <cerrno>

#include <pthread.h>
#include <time.h>

namespace Platform
{
    namespace
    {
        timespec Deadline(const timespec& now, int ms)
        {
            timespec deadline = now;
            deadline.tv_sec += ms / 1000;
            deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
            // Keep the nanoseconds within one second (a negative ms may
            // also make them negative).
            if (deadline.tv_nsec >= 1000000000L)
            {
                deadline.tv_sec += 1;
                deadline.tv_nsec -= 1000000000L;
            }
            else if (deadline.tv_nsec < 0)
            {
                deadline.tv_sec -= 1;
                deadline.tv_nsec += 1000000000L;
            }
            return deadline;
        }
    }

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
        const timespec deadline = Deadline(now, ms);

        // The join either succeeds (the thread ended and is joined now), runs
        // into the deadline (the thread stays joinable), or fails at once for
        // a thread that cannot be joined (for example a detached one), which
        // counts as ended.
        return pthread_timedjoin_np(target, nullptr, &deadline) == ETIMEDOUT ? WaitThreadTimeout
                                                                              : WaitThreadEnded;
    }
}
