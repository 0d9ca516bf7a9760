#include "VMware/Client/RecvBacklog.h"

#include "ESS/ErrorsSubsystem.h"

#include <algorithm>
#include <utility>

// What crosses threads:
//  - the count of packets and bytes, one atomic each: only Arrived adds (one
//    host thread at a time, under the driver's lock), only the transport's
//    thread subtracts, so a count Arrived reads can only have shrunk when it
//    adds;
//  - the overflow flag: set by Arrived, cleared by EndOverflow (both under
//    the driver's lock), read by Taken without the lock. The driver posts
//    the reset message after the flag is set, so every packet posted before
//    the overflow runs before it and sees the flag: none of them is handed
//    on;
//  - the time of the last progress, one atomic, written by the transport's
//    thread after the count has shrunk, read by waiting host threads.

namespace VMware::Client
{
    RecvBacklog::Arrival RecvBacklog::Arrived(const DriverLock& lock, std::size_t bytes)
    {
        ESS_ASSERT(lock.owns_lock());
        if (m_overflow.load(std::memory_order_relaxed))
        {
            ++m_refused.packets;
            m_refused.bytes += bytes;
            return Arrival::Drop;
        }
        // Only this (locked) side adds: the figures read here are at least
        // the ones the addition lands on.
        if (m_packets.load(std::memory_order_relaxed) + 1 > m_bound.packets ||
            m_bytes.load(std::memory_order_relaxed) + bytes > m_bound.bytes)
        {
            m_refused = {1, bytes};
            m_overflow.store(true, std::memory_order_release);
            return Arrival::Overflow;
        }
        m_packets.fetch_add(1, std::memory_order_relaxed);
        m_bytes.fetch_add(bytes, std::memory_order_relaxed);
        return Arrival::Post;
    }

    bool RecvBacklog::Taken(std::size_t bytes)
    {
        if (m_overflow.load(std::memory_order_acquire))
        {
            Subtract({1, bytes});
            ++m_droppedPosted.packets;
            m_droppedPosted.bytes += bytes;
            return false;
        }
        if (m_paused)
        {
            m_handedWhilePaused.push_back(bytes);
        }
        else
        {
            Subtract({1, bytes});
            Progressed();
        }
        return true;
    }

    void RecvBacklog::Pause(bool paused)
    {
        if (m_paused && !paused && !m_handedWhilePaused.empty())
        {
            Subtract(ReleasePaused(m_handedWhilePaused.size()));
            Progressed();
        }
        m_paused = paused;
    }

    void RecvBacklog::PassedOn(std::size_t packets)
    {
        Subtract(ReleasePaused(packets));
        Progressed();
    }

    RecvBacklog::Figures RecvBacklog::EndOverflow(const DriverLock& lock)
    {
        ESS_ASSERT(lock.owns_lock());
        const Figures held = ReleasePaused(m_handedWhilePaused.size());
        Subtract(held);
        // Gives back the blocks of a long hold.
        std::deque<std::size_t>().swap(m_handedWhilePaused);
        const Figures posted = std::exchange(m_droppedPosted, Figures{});
        const Figures refused = std::exchange(m_refused, Figures{});
        m_overflow.store(false, std::memory_order_relaxed);
        return {held.packets + posted.packets + refused.packets, held.bytes + posted.bytes + refused.bytes};
    }

    bool RecvBacklog::AboveWaitMark() const
    {
        return m_packets.load() >= m_waitMark.packets || m_bytes.load() >= m_waitMark.bytes;
    }

    RecvBacklog::Figures RecvBacklog::ReleasePaused(std::size_t packets)
    {
        Figures released;
        for (; released.packets < packets && !m_handedWhilePaused.empty(); ++released.packets)
        {
            released.bytes += m_handedWhilePaused.front();
            m_handedWhilePaused.pop_front();
        }
        return released;
    }

    // Counts change with sequentially consistent operations, so a host
    // thread that announces its wait before it reads the count (the driver's
    // waiters) and a subtraction that reads the announcement after it changes
    // the count cannot both miss each other.
    void RecvBacklog::Subtract(const Figures& figures)
    {
        m_packets.fetch_sub(figures.packets);
        m_bytes.fetch_sub(figures.bytes);
    }

    void RecvBacklog::Progressed()
    {
        m_lastProgress.store(Clock::now().time_since_epoch().count());
    }
}
