#pragma once
// Utils::BoundedQueue<T>: the items waiting, in order, between two stages of
// a road (a sender and the stage that takes its items on), bounded in items
// and in bytes, with the flow control that goes with the bounds.
//
//  - Full: from `full.items` items or `full.bytes` bytes on. Push takes an
//    item whatever the fill: for a stage before that is told to hold, the
//    bounds are the mark at which it is told, and what it sends until it
//    has heard is bounded there. Admit takes an item only within the room
//    (or a reservation, Reserve), for a stage before that is refused.
//  - Room: HasRoom(n) while n more items stay within the item bound and the
//    bytes are below theirs. An empty queue always has room, so an item, or
//    a reservation of items, larger than the bounds passes alone: nothing
//    wedges.
//  - On: PopWhile hands the items on, in order, while the next stage takes
//    the first one.
//  - Notices, once per episode. An episode begins with the first "no room"
//    told to the stage before (NoteNoRoom, true only then) and ends with one
//    "room again" (TakeRoomAgain, true only then), once the queue has
//    drained to its low mark (`roomAgain`, the full mark unless given) and
//    has room for the most items refused in the episode. HoldChange is the
//    same for a stage before that is told to hold or go on by the level of
//    the queue and of the next stage.
//  - Each item's size in bytes is the caller's, given when it enters, and is
//    kept with it: the count stays exact whatever is changed in an item
//    while it waits.
//
// Ownership: a plain member of the stage that keeps it; it owns its items.
// Items still there at its destruction go without a word: a stage that owes
// each item an answer drains them first (Drain).
//
// Threads (BoundedQueueThreads): OneThread, it lives on the thread that made
// it, and a call on any other is the fatal assert "Current()" (its owner may
// still be destroyed elsewhere, as on a relaxed message thread, and read what
// is left there: LeftAtDestruction); OwnersLock,
// any thread calls it, always under its owner's lock, which the owner's
// header names. It never calls out but to the predicates and the sink a call
// is given, inside that call; every notice is a result its caller acts on.
//
// Usage (a sender told to wait, the next stage taking packets as it can):
//   Utils::BoundedQueue<Packet> waiting({64, 1024 * 1024});
//   waiting.Push(packet, packet.Size());
//   if (!waiting.HasRoom()) waiting.NoteNoRoom();   // the sender now waits
//   ...
//   waiting.PopWhile([&](const Packet& p) { return next.CanTake(p); },
//                    [&](Packet p) { next.Take(std::move(p)); });
//   if (waiting.TakeRoomAgain()) PostRoomToSender();

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ThreadContextChecker.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

namespace Utils
{
    enum class BoundedQueueThreads
    {
        OneThread,   // the thread that made it; checked at every call
        OwnersLock,  // any thread, under its owner's lock
    };

    // A count of items and a count of bytes: a queue's marks, or its fill.
    struct QueueBounds
    {
        // No bound in bytes: for a queue whose item bound and largest item
        // bound its bytes.
        static constexpr std::size_t c_noByteBound = static_cast<std::size_t>(-1);

        std::size_t items;
        std::size_t bytes;
    };

    template<class T>
    class BoundedQueue
    {
    public:
        using Iterator = typename std::deque<T>::iterator;
        using ConstIterator = typename std::deque<T>::const_iterator;

        explicit BoundedQueue(QueueBounds full, BoundedQueueThreads threads = BoundedQueueThreads::OneThread)
            : BoundedQueue(full, full, threads)
        {
        }

        BoundedQueue(QueueBounds full, QueueBounds roomAgain,
                     BoundedQueueThreads threads = BoundedQueueThreads::OneThread)
            : m_full(full), m_roomAgain(roomAgain), m_thread(false)
        {
            ESS_ASSERT(roomAgain.items <= full.items && roomAgain.bytes <= full.bytes);
            if (threads == BoundedQueueThreads::OwnersLock)
            {
                m_thread.SetEmpty();
            }
        }

        BoundedQueue(const BoundedQueue&) = delete;
        BoundedQueue& operator=(const BoundedQueue&) = delete;

        std::size_t Size() const
        {
            m_thread.Assert();
            return m_items.size();
        }
        std::size_t Bytes() const
        {
            m_thread.Assert();
            return m_bytes;
        }
        bool Empty() const
        {
            m_thread.Assert();
            return m_items.empty();
        }
        // The next item to go on; the queue is not empty.
        const T& Front() const
        {
            m_thread.Assert();
            ESS_ASSERT(!m_items.empty());
            return m_items.front();
        }

        // What is still here, for the owner's destructor only, and unchecked:
        // that may run on another thread (a relaxed message thread hands only
        // the clean-up to its own), when nothing else uses the queue.
        QueueBounds LeftAtDestruction() const { return {m_items.size(), m_bytes}; }

        // Every item, in order, to read or change in place (its size stays
        // the one it came with).
        Iterator begin()
        {
            m_thread.Assert();
            return m_items.begin();
        }
        Iterator end()
        {
            m_thread.Assert();
            return m_items.end();
        }
        ConstIterator begin() const
        {
            m_thread.Assert();
            return m_items.begin();
        }
        ConstIterator end() const
        {
            m_thread.Assert();
            return m_items.end();
        }

        // --- Room and entry ---------------------------------------------

        // Empty, or `items` more stay within the item bound while the bytes
        // are below theirs.
        bool HasRoom(std::size_t items = 1) const
        {
            m_thread.Assert();
            return m_items.empty() || Fits(items);
        }

        // Whether the next `items` Admit calls take their items, whatever
        // their bytes; a true answer holds while the queue only shrinks
        // meanwhile. More than the bounds allow is granted to an empty
        // queue: those items pass alone. Each call replaces the reservation
        // before it.
        bool Reserve(std::size_t items)
        {
            m_thread.Assert();
            m_granted = 0;
            if (!Fits(items) && !m_items.empty())
            {
                return false;
            }
            m_granted = items;
            return true;
        }

        // Takes the item, of `bytes`, whatever the fill.
        void Push(T item, std::size_t bytes)
        {
            m_thread.Assert();
            Append(std::move(item), bytes);
        }

        // Takes the item within a reservation or the room; false, and
        // nothing kept, beyond them.
        bool Admit(T item, std::size_t bytes)
        {
            m_thread.Assert();
            if (m_granted > 0)
            {
                --m_granted;
            }
            else if (!HasRoom())
            {
                return false;
            }
            Append(std::move(item), bytes);
            return true;
        }

        // --- Leaving ------------------------------------------------------

        // Hands the first item to `sink` while `canTake` accepts it, in
        // order. An item has left the queue (and its count) before the sink
        // runs, so the sink may push.
        template<class CanTake, class Sink>
        void PopWhile(CanTake canTake, Sink sink)
        {
            m_thread.Assert();
            while (!m_items.empty() && canTake(std::as_const(m_items.front())))
            {
                sink(PopFront());
            }
        }

        // At the end: hands every item to `sink`, in order.
        template<class Sink>
        void Drain(Sink sink)
        {
            PopWhile([](const T&) { return true; }, sink);
        }

        // Removes every item `pred` accepts; the others keep their order.
        // How many went.
        template<class Pred>
        std::size_t EraseIf(Pred pred)
        {
            m_thread.Assert();
            std::size_t kept = 0;
            for (std::size_t i = 0; i < m_items.size(); ++i)
            {
                if (pred(std::as_const(m_items[i])))
                {
                    m_bytes -= m_sizes[i];
                    continue;
                }
                if (kept != i)
                {
                    m_items[kept] = std::move(m_items[i]);
                    m_sizes[kept] = m_sizes[i];
                }
                ++kept;
            }
            const std::size_t erased = m_items.size() - kept;
            m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(kept), m_items.end());
            m_sizes.erase(m_sizes.begin() + static_cast<std::ptrdiff_t>(kept), m_sizes.end());
            return erased;
        }

        // Removes and returns the first item `pred` accepts.
        template<class Pred>
        std::optional<T> TakeFirst(Pred pred)
        {
            m_thread.Assert();
            const auto found = std::find_if(m_items.begin(), m_items.end(), [&](const T& item) { return pred(item); });
            if (found == m_items.end())
            {
                return std::nullopt;
            }
            const auto at = found - m_items.begin();
            std::optional<T> item(std::move(*found));
            m_bytes -= m_sizes[static_cast<std::size_t>(at)];
            m_items.erase(found);
            m_sizes.erase(m_sizes.begin() + at);
            return item;
        }

        // Every item goes, without a word; the flow stays as it is.
        void Clear()
        {
            m_thread.Assert();
            m_items.clear();
            m_sizes.clear();
            m_bytes = 0;
        }

        // --- Notices --------------------------------------------------------

        // The stage before was told there is no room for `items` (at least
        // one); true when this begins an episode.
        bool NoteNoRoom(std::size_t items = 1)
        {
            m_thread.Assert();
            const bool begins = m_wanted == 0;
            m_wanted = std::max({m_wanted, items, std::size_t{1}});
            return begins;
        }

        // True once per episode: the queue has drained to its low mark and
        // has room for the most that was refused. The episode ends.
        bool TakeRoomAgain()
        {
            m_thread.Assert();
            if (m_wanted == 0 || m_items.size() > m_roomAgain.items || m_bytes > m_roomAgain.bytes ||
                !HasRoom(m_wanted))
            {
                return false;
            }
            m_wanted = 0;
            return true;
        }

        // For a stage before that holds and goes on by level: true when it
        // is to hold now (the queue has no room, or `nextStageFull`), false
        // when it may go on (room again and the next stage not full), nothing
        // when what it was told last still stands.
        std::optional<bool> HoldChange(bool nextStageFull)
        {
            m_thread.Assert();
            if (m_wanted == 0)
            {
                if (nextStageFull || !HasRoom())
                {
                    NoteNoRoom();
                    return true;
                }
                return std::nullopt;
            }
            if (!nextStageFull && TakeRoomAgain())
            {
                return false;
            }
            return std::nullopt;
        }

        // The stage before is gone: its reservation and its episode end
        // without a notice.
        void ForgetFlow()
        {
            m_thread.Assert();
            m_granted = 0;
            m_wanted = 0;
        }

    private:
        bool Fits(std::size_t items) const { return m_items.size() + items <= m_full.items && m_bytes < m_full.bytes; }

        void Append(T item, std::size_t bytes)
        {
            m_items.push_back(std::move(item));
            try
            {
                m_sizes.push_back(bytes);
            }
            catch (...)
            {
                m_items.pop_back();
                throw;
            }
            m_bytes += bytes;
        }

        T PopFront()
        {
            T item = std::move(m_items.front());
            m_items.pop_front();
            m_bytes -= m_sizes.front();
            m_sizes.pop_front();
            return item;
        }

        const QueueBounds m_full;
        const QueueBounds m_roomAgain;
        ThreadContextChecker m_thread;
        std::deque<T> m_items;
        std::deque<std::size_t> m_sizes;  // each item's bytes, beside it
        std::size_t m_bytes = 0;
        std::size_t m_granted = 0;  // Admit calls still taken, whatever the room
        std::size_t m_wanted = 0;   // the most items refused in this episode; 0: no episode
    };
}
