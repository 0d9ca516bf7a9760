// Platform::WaitThread: a bounded wait for the end of a POSIX thread. A waiter
// thread joins the awaited thread and signals a condition; the caller waits on
// that condition until an absolute real-time deadline.

#include "Platform/PlatformThread.h"

#include <cerrno>

#include <pthread.h>
#include <time.h>

namespace Platform
{
    namespace
    {
        struct JoinState
        {
            pthread_t target;
            pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
            pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
            bool done = false;
        };

        void* JoinAndSignal(void* arg)
        {
            JoinState& state = *static_cast<JoinState*>(arg);
            // A thread that cannot be joined (detached) fails at once here and
            // so counts as ended.
            pthread_join(state.target, nullptr);
            pthread_mutex_lock(&state.mutex);
            state.done = true;
            pthread_cond_signal(&state.cond);
            pthread_mutex_unlock(&state.mutex);
            return nullptr;
        }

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

        JoinState state;
        state.target = target;
        pthread_mutex_lock(&state.mutex);
        pthread_t waiter;
        if (pthread_create(&waiter, nullptr, &JoinAndSignal, &state) != 0)
        {
            pthread_mutex_unlock(&state.mutex);
            pthread_mutex_destroy(&state.mutex);
            pthread_cond_destroy(&state.cond);
            return WaitThreadFailed;
        }

        // Spurious wake-ups return 0 and wait again.
        int rc = 0;
        while (!state.done && rc == 0)
        {
            rc = pthread_cond_timedwait(&state.cond, &state.mutex, &deadline);
        }
        const bool done = state.done;
        pthread_mutex_unlock(&state.mutex);
        // The waiter is either blocked in pthread_join (a cancellation point)
        // or about to finish; either way it is gone after the join.
        pthread_cancel(waiter);
        pthread_join(waiter, nullptr);
        pthread_mutex_destroy(&state.mutex);
        pthread_cond_destroy(&state.cond);

        // A thread that was joined is reported as ended even when the
        // deadline passed at the same moment: it must not be joined again.
        if (done)
        {
            return WaitThreadEnded;
        }
        return rc == ETIMEDOUT ? WaitThreadTimeout : WaitThreadFailed;
    }
}
