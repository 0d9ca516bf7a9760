/*
 * Keeps entries in arrival order under one mutex; reads return copies, so no caller holds a
 * reference into the growing vector.
 */
#include "Support/Journal.h"

namespace TestSupport
{
    void Journal::Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back(entry);
        // Wakes every waiter, since each may be waiting for a different count.
        m_cv.notify_all();
    }

    std::vector<std::string> Journal::Entries() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }

    std::string Journal::At(std::size_t index) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.at(index);
    }

    std::size_t Journal::Size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.size();
    }

    bool Journal::WaitForSize(std::size_t count, std::chrono::milliseconds limit) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is tested before sleeping, so a count already reached returns at once.
        return m_cv.wait_for(lock, limit, [&] { return m_entries.size() >= count; });
    }
}
