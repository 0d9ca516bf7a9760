#pragma once
// TaskQueue: the work of one thread of the vc-host program, as a queue of
// functions run in order by whoever calls Run (until Stop). Any thread may
// post.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace VcHost
{
    class TaskQueue
    {
    public:
        void Post(std::function<void()> task)
        {
            {
                std::lock_guard lock(m_mutex);
                m_tasks.push_back(std::move(task));
            }
            m_cv.notify_one();
        }

        void Stop()
        {
            Post(nullptr);
        }

        // Runs the tasks until a Stop.
        void Run()
        {
            for (;;)
            {
                std::function<void()> task;
                {
                    std::unique_lock lock(m_mutex);
                    m_cv.wait(lock, [this] { return !m_tasks.empty(); });
                    task = std::move(m_tasks.front());
                    m_tasks.pop_front();
                }
                if (!task) return;
                task();
            }
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_cv;
        std::deque<std::function<void()>> m_tasks;
    };
}
