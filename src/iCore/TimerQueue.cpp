#include "iCore/TimerQueue.h"

#include "ESS/ErrorsSubsystem.h"

namespace iCore
{
    bool TimerQueue::Insert(IMsgTimer* timer, Platform::dword now, Platform::dword remainingMs)
    {
        const Entry entry{Unwrap(now) + remainingMs, ++m_listings, timer};
        Entries::iterator i;
        if (m_spareEntry)
        {
            m_spareEntry.value() = entry;
            i = m_entries.insert(std::move(m_spareEntry)).position;
        }
        else
        {
            i = m_entries.insert(entry).first;
        }
        bool listed = false;
        if (m_spareIndex)
        {
            m_spareIndex.key() = timer;
            m_spareIndex.mapped() = i;
            listed = m_index.insert(std::move(m_spareIndex)).inserted;
        }
        else
        {
            listed = m_index.emplace(timer, i).second;
        }
        ESS_ASSERT(listed);
        return i == m_entries.begin();
    }

    bool TimerQueue::Erase(IMsgTimer* timer)
    {
        const auto i = m_index.find(timer);
        if (i == m_index.end())
        {
            return false;
        }
        m_spareEntry = m_entries.extract(i->second);
        m_spareIndex = m_index.extract(i);
        return true;
    }

    void TimerQueue::PopFront()
    {
        ESS_ASSERT(!m_entries.empty());
        Erase(m_entries.begin()->timer);
    }

    std::int64_t TimerQueue::Unwrap(Platform::dword now)
    {
        m_line += static_cast<std::int32_t>(now - m_lastTick);
        m_lastTick = now;
        return m_line;
    }
}
