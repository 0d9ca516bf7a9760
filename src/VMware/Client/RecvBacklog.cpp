#include "VMware/Client/RecvBacklog.h"

#include <algorithm>
#include <utility>

namespace VMware::Client
{
    RecvBacklog::Arrival RecvBacklog::Arrived(std::size_t bytes)
    {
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

    RecvBacklog::Figures RecvBacklog::EndOverflow()
    {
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
