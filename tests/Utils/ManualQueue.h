#pragma once
// ManualQueue: an owner for cross-thread references whose posted functions
// wait until the test runs them (RunAll) on the thread of its choice. Any
// thread may post; WaitForSize waits for posts from other threads.

#include "Utils/CrossThreadRefHost.h"

#include <boost/function.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

class ManualQueue
{
public:
    void Post(const boost::function<void()>& fn)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(fn);
        m_cv.notify_all();
    }

    // Runs everything queued, on the calling thread.
    void RunAll()
    {
        for (;;)
        {
            boost::function<void()> fn;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_queue.empty())
                {
                    return;
                }
                fn = m_queue.front();
                m_queue.pop_front();
            }
            fn();
        }
    }

    std::size_t Size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_queue.size();
    }

    bool WaitForSize(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(30), [&] { return m_queue.size() >= count; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<boost::function<void()>> m_queue;
};

inline Utils::CtRefImpl::PutMsgFn operator<<(const Utils::CrossThreadSpecStream&, ManualQueue& queue)
{
    return [&queue](const boost::function<void()>& fn) { queue.Post(fn); };
}
