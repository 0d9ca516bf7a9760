/*
 * Keeps a binary heap of entries in m_heap, where the children of slot i are 2i+1 and 2i+2. Insert
 * appends an entry and sifts it up; Erase fills the gap with the last entry and sifts that. Moves
 * go through Place, which keeps the array and the timer's m_queueSlot in step, and Erase relies on
 * that to find its entry without a search.
 */
#include "iCore/TimerQueue.h"

#include "ESS/ErrorsSubsystem.h"
#include "iCore/IMsgTimer.h"

#include <algorithm>

namespace iCore
{
    bool TimerQueue::Insert(IMsgTimer* timer, Platform::dword now, Platform::dword remainingMs)
    {
        ESS_ASSERT(timer->m_queueSlot == IMsgTimer::NotQueued);
        m_heap.push_back(Entry{Unwrap(now) + remainingMs, ++m_listings, timer});
        const std::size_t last = m_heap.size() - 1;
        timer->m_queueSlot = last;
        SiftUp(last);
        return timer->m_queueSlot == 0;
    }

    bool TimerQueue::Erase(IMsgTimer* timer)
    {
        const std::size_t slot = timer->m_queueSlot;
        if (slot == IMsgTimer::NotQueued)
        {
            return false;
        }
        ESS_ASSERT(slot < m_heap.size() && m_heap[slot].timer == timer);
        timer->m_queueSlot = IMsgTimer::NotQueued;
        // Copied before pop_back, which destroys the original. When the erased timer was itself
        // the last entry, slot equals the new size and there is no gap to fill.
        const Entry last = m_heap.back();
        m_heap.pop_back();
        if (slot < m_heap.size())
        {
            Place(slot, last);
            SiftUp(slot);
            // SiftUp may have moved the entry, so its current slot is read back from the timer.
            SiftDown(last.timer->m_queueSlot);
        }
        return true;
    }

    std::vector<IMsgTimer*> TimerQueue::InOrder() const
    {
        std::vector<Entry> entries = m_heap;
        std::sort(entries.begin(), entries.end(), &TimerQueue::FiresEarlier);
        std::vector<IMsgTimer*> timers;
        for (const Entry& entry : entries)
        {
            timers.push_back(entry.timer);
        }
        return timers;
    }

    std::int64_t TimerQueue::Unwrap(Platform::dword now)
    {
        // The unsigned difference read as signed crosses the wrap: from 0xFFFFFFF0 to 0x10 it is
        // 32, so the line moves on by 32.
        m_line += static_cast<std::int32_t>(now - m_lastTick);
        m_lastTick = now;
        return m_line;
    }

    void TimerQueue::SiftUp(std::size_t slot)
    {
        const Entry entry = m_heap[slot];
        while (slot > 0)
        {
            const std::size_t parent = (slot - 1) / 2;
            if (!FiresEarlier(entry, m_heap[parent]))
            {
                break;
            }
            Place(slot, m_heap[parent]);
            slot = parent;
        }
        Place(slot, entry);
    }

    void TimerQueue::SiftDown(std::size_t slot)
    {
        const Entry entry = m_heap[slot];
        const std::size_t size = m_heap.size();
        for (;;)
        {
            std::size_t child = 2 * slot + 1;
            if (child >= size)
            {
                break;
            }
            // The sooner child must rise, or it would end up below its later sibling.
            if (child + 1 < size && FiresEarlier(m_heap[child + 1], m_heap[child]))
            {
                ++child;
            }
            if (!FiresEarlier(m_heap[child], entry))
            {
                break;
            }
            Place(slot, m_heap[child]);
            slot = child;
        }
        Place(slot, entry);
    }

    void TimerQueue::Place(std::size_t slot, const Entry& entry)
    {
        m_heap[slot] = entry;
        entry.timer->m_queueSlot = slot;
    }
}
