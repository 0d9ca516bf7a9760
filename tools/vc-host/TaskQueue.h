#pragma once
// TaskQueue: the work of one thread of the vc-host program, as a queue of
// functions run in order by whoever calls Run (until Stop). Any thread may
// post. A queue made with a limit holds at most that many tasks: a Post
// beyond it waits until the thread has taken one, so that a producer (the
// link's reader) goes no faster than the thread works, as a real client
// reads the network no faster than it delivers.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace VcHost
{
    class TaskQueue
    {
    public:
        // 0: no limit.
        explicit TaskQueue(std::size_t limit = 0) : m_limit(limit) {}

        void Post(std::function<void()> task)
        {
            {
                std::unique_lock lock(m_mutex);
                m_room.wait(lock, [this] { return m_limit == 0 || m_tasks.size() < m_limit; });
                m_tasks.push_back(std::move(task));
            }
            m_cv.notify_one();
        }

        // Never waits for room: the stop is queued behind what is there.
        void Stop()
        {
            {
                std::lock_guard lock(m_mutex);
                m_tasks.push_back(nullptr);
            }
            m_cv.notify_one();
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
                m_room.notify_one();
                if (!task) return;
                task();
            }
        }

    private:
        const std::size_t m_limit;
        std::mutex m_mutex;
        std::condition_variable m_cv;
        std::condition_variable m_room;
        std::deque<std::function<void()>> m_tasks;
    };
}
