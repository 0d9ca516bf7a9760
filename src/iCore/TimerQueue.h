#pragma once
// iCore::TimerQueue: the started timers of the timer thread in firing order,
// soonest due first and, among timers due at the same tick, the one listed
// last first. Listing, unlisting and the front take logarithmic time: the
// order is an ordered set of due ticks, and an index by timer finds a
// listed timer's entry. A restart reuses the nodes it frees.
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

#include <cstdint>
#include <set>
#include <unordered_map>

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

        bool empty() const { return m_entries.empty(); }
        // The soonest due timer; the queue must not be empty.
        IMsgTimer* Front() const { return m_entries.begin()->timer; }
        void PopFront();

        // Calls fn(timer) for each listed timer in firing order while fn
        // returns true; returns how many calls returned true.
        template<class Fn>
        int WalkWhile(Fn fn) const
        {
            int count = 0;
            for (const Entry& entry : m_entries)
            {
                if (!fn(entry.timer))
                {
                    break;
                }
                ++count;
            }
            return count;
        }

        // Unlists every timer for which pred(timer) is true; returns how many.
        template<class Pred>
        int EraseIf(Pred pred)
        {
            int count = 0;
            for (auto i = m_entries.begin(); i != m_entries.end();)
            {
                if (pred(i->timer))
                {
                    Erase((i++)->timer);
                    ++count;
                }
                else
                {
                    ++i;
                }
            }
            return count;
        }

    private:
        struct Entry
        {
            std::int64_t due;
            // Larger for a later listing: it goes first among equal dues.
            std::uint64_t listing;
            IMsgTimer* timer;
        };
        struct FiresEarlier
        {
            bool operator()(const Entry& a, const Entry& b) const
            {
                return a.due != b.due ? a.due < b.due : a.listing > b.listing;
            }
        };
        using Entries = std::set<Entry, FiresEarlier>;

        // `now` on the 64-bit line.
        std::int64_t Unwrap(Platform::dword now);

        using Index = std::unordered_map<IMsgTimer*, Entries::iterator>;

        Entries m_entries;
        Index m_index;
        // The nodes of the last unlisted timer, for the next listing: a
        // restart (an unlisting and a listing) allocates nothing.
        Entries::node_type m_spareEntry;
        Index::node_type m_spareIndex;
        std::uint64_t m_listings = 0;
        std::int64_t m_line = 0;
        Platform::dword m_lastTick = 0;
    };
}
