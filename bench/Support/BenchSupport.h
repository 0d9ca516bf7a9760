#pragma once
// Helpers shared by the benchmark programs. Every program under bench/ links
// the BenchSupport library: a program that defines no main() of its own gets
// the one of BenchMain.cpp, which prepares the process as the application
// does before it runs the benchmarks.
//
// BenchSupport::Countdown lets the benchmark's thread wait until a number of
// calls have run on other threads. It is owned by the benchmark function;
// Reset, Wait and WaitFor are for the waiting thread, Hit for any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace BenchSupport
{
    // Counts down to zero, then wakes the waiter. Only the last hit takes
    // the lock, so the count costs the measured calls one atomic decrement.
    class Countdown
    {
    public:
        // Starts a round of `count` hits; the previous round must be over.
        void Reset(int count)
        {
            m_left.store(count);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = false;
        }

        void Hit()
        {
            if (m_left.fetch_sub(1) == 1)
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_done = true;
                m_cv.notify_one();
            }
        }

        void Wait()
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [this] { return m_done; });
        }

        // Waits like Wait, but gives up (false) once no hit has come for
        // `idle`: a wait on work that makes progress however slowly (a long
        // round of round trips) stays bounded.
        bool WaitFor(std::chrono::milliseconds idle)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            for (int seen = m_left.load(); !m_cv.wait_for(lock, idle, [this] { return m_done; });)
            {
                const int now = m_left.load();
                if (now == seen) return false;
                seen = now;
            }
            return true;
        }

    private:
        std::atomic<int> m_left{0};
        std::mutex m_mutex;
        std::condition_variable m_cv;
        bool m_done = false;
    };
}
