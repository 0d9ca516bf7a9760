#pragma once
// Utils::MutexedQueue: a first-in, first-out queue that any thread may put
// into and take from, waiting for an item with a time-out. Its owner
// destroys it; items still queued then are discarded.

#include "Platform/PlatformTypes.h"

#include <boost/optional.hpp>

#include <QMutex>
#include <QWaitCondition>

#include <climits>
#include <deque>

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
                QMutexLocker lock(&m_mutex);
                m_items.push_back(item);
            }
            m_condition.wakeOne();
        }

        // The first item; nothing when none came within ms (0: do not wait,
        // Infinite: no limit). A wake-up that finds the queue still empty
        // waits again for the full ms.
        boost::optional<T> Get(Platform::dword ms)
        {
            QMutexLocker lock(&m_mutex);
            while (m_items.empty())
            {
                if (ms == 0)
                {
                    return boost::none;
                }
                const unsigned long wait = ms == Infinite ? ULONG_MAX : ms;
                if (!m_condition.wait(&m_mutex, wait) && m_items.empty())
                {
                    return boost::none;
                }
            }
            T item = m_items.front();
            m_items.pop_front();
            return item;
        }

    private:
        QMutex m_mutex{QMutex::NonRecursive};
        QWaitCondition m_condition;
        std::deque<T> m_items;
    };
}
