#pragma once
// Utils::MutexedQueue: a first-in, first-out queue that any thread may put
// into and take from, waiting for an item with a time-out. Its owner
// destroys it; items still queued then are discarded.

#include "Platform/PlatformTypes.h"

#include <boost/optional.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace Utils
{
    template<class T>
    class MutexedQueue
    {
    public:
        static constexpr Platform::dword Infinite = 0xFFFFFFFF;

        MutexedQueue() = default;
        MutexedQueue(const MutexedQueue&) = delete;
        MutexedQueue& operator=(const MutexedQueue&) = delete;

        void Put(const T& item)
        {
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_items.push_back(item);
            }
            m_condition.notify_one();
        }

        // The first item; nothing when none came within ms (0: do not wait,
        // Infinite: no limit). A wake-up that finds the queue still empty
        // waits again for the full ms.
        boost::optional<T> Get(Platform::dword ms)
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (m_items.empty())
            {
                if (ms == 0)
                {
                    return boost::none;
                }
                if (ms == Infinite)
                {
                    m_condition.wait(lock);
                }
                else if (m_condition.wait_for(lock, std::chrono::milliseconds(ms)) == std::cv_status::timeout &&
                         m_items.empty())
                {
                    return boost::none;
                }
            }
            T item = m_items.front();
            m_items.pop_front();
            return item;
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_condition;
        std::deque<T> m_items;
    };
}
