#pragma once
// iCore::TimerQueue: the started timers of the timer thread in firing order,
// soonest due first and, among timers due at the same tick, the one listed
// last first. Listing, unlisting and taking the front take logarithmic time:
// the queue is a binary heap in one array, and each listed timer carries its
// place in it (iCore::IMsgTimer's queue slot), so nothing is searched and
// nothing is allocated once the array has grown.
//
// Due ticks are kept on a 64-bit line that follows the 32-bit tick through
// its wraps (each tick read moves it by the signed 32-bit step since the
// previous one), so the order survives the wrap of the tick counter. While
// the clock runs forward this is the order of remaining times the timer
// thread's list is specified by.
//
// Belongs to the timer thread: every call is made with the timer module's
// lock held.

#include "Platform/PlatformTypes.h"

#include <cstddef>
#include <cstdint>
#include <queue>
#include <vector>

namespace iCore
{
    class IMsgTimer;

    class TimerQueue
    {
    public:
        TimerQueue() = default;
        TimerQueue(const TimerQueue&) = delete;
        TimerQueue& operator=(const TimerQueue&) = delete;

        // Lists an unlisted timer, due `remainingMs` after tick `now`; true
        // when it became the front timer.
        bool Insert(IMsgTimer* timer, Platform::dword now, Platform::dword remainingMs);
        // Unlists the timer; false when it was not listed.
        bool Erase(IMsgTimer* timer);

        bool empty() const { return m_heap.empty(); }
        // The soonest due timer; the queue must not be empty.
        IMsgTimer* Front() const { return m_heap.front().timer; }

        // Every listed timer, in no particular order.
        template<class Fn>
        void ForEach(Fn fn) const
        {
            for (const Entry& entry : m_heap)
            {
                fn(entry.timer);
            }
        }
        // Every listed timer in firing order.
        std::vector<IMsgTimer*> InOrder() const;

        // Calls fn on the listed timers in firing order until it returns
        // false or every timer was visited; returns how many it returned
        // true for, which are then the front ones. fn must not change the
        // queue. Visiting k timers takes O(k log k), whatever the queue's size.
        template<class Fn>
        int WalkFromFront(Fn fn) const
        {
            if (m_heap.empty() || !fn(m_heap.front().timer))
            {
                return 0;
            }
            // The slots whose parent was visited, soonest first: the next
            // timer in firing order is among them.
            const auto later = [this](std::size_t a, std::size_t b) { return FiresEarlier(m_heap[b], m_heap[a]); };
            std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(later)> next(later);
            int count = 0;
            std::size_t slot = 0;
            for (;;)
            {
                ++count;
                for (const std::size_t child : {2 * slot + 1, 2 * slot + 2})
                {
                    if (child < m_heap.size())
                    {
                        next.push(child);
                    }
                }
                if (next.empty())
                {
                    return count;
                }
                slot = next.top();
                next.pop();
                if (!fn(m_heap[slot].timer))
                {
                    return count;
                }
            }
        }

        // Unlists every timer for which pred(timer) is true; returns how many.
        template<class Pred>
        int EraseIf(Pred pred)
        {
            std::vector<IMsgTimer*> doomed;
            ForEach([&](IMsgTimer* timer) {
                if (pred(timer))
                {
                    doomed.push_back(timer);
                }
            });
            for (IMsgTimer* timer : doomed)
            {
                Erase(timer);
            }
            return static_cast<int>(doomed.size());
        }

    private:
        struct Entry
        {
            std::int64_t due;
            // Larger for a later listing: it goes first among equal dues.
            std::uint64_t listing;
            IMsgTimer* timer;
        };
        static bool FiresEarlier(const Entry& a, const Entry& b)
        {
            return a.due != b.due ? a.due < b.due : a.listing > b.listing;
        }

        // `now` on the 64-bit line.
        std::int64_t Unwrap(Platform::dword now);
        // Moves the entry at `slot` up or down to its place.
        void SiftUp(std::size_t slot);
        void SiftDown(std::size_t slot);
        void Place(std::size_t slot, const Entry& entry);

        std::vector<Entry> m_heap;
        std::uint64_t m_listings = 0;
        std::int64_t m_line = 0;
        Platform::dword m_lastTick = 0;
    };
}
