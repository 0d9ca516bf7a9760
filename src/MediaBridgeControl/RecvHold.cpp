/*
 * Keeps received units and state notices in one queue while receiving is paused, so that their
 * order survives, and replays them from Pause when it resumes.
 */
#include "MediaBridgeControl/RecvHold.h"

#include <utility>

namespace MediaBridgeControl
{
    RecvHold::RecvHold(DeliverFn deliver, StopSourceFn stopSource)
        : m_deliver(std::move(deliver)), m_stopSource(std::move(stopSource))
    {
    }

    void RecvHold::Received(const Utils::ByteArray& data)
    {
        // The second test matters during a replay: m_paused is already false then, but a new unit
        // must not overtake those still queued.
        if (m_paused || !m_held.empty())
        {
            m_held.push_back(data);
            return;
        }
        m_deliver(data);
    }

    // A notice holds back no data, so a pause alone does not hold it.
    void RecvHold::Notice(NoticeFn notice)
    {
        if (!m_held.empty())
        {
            m_held.push_back(std::move(notice));
            return;
        }
        notice();
    }

    void RecvHold::Pass(const Item& item)
    {
        if (const auto* data = std::get_if<Utils::ByteArray>(&item))
        {
            m_deliver(*data);
            return;
        }
        std::get<NoticeFn>(item)();
    }

    void RecvHold::Pause(bool paused)
    {
        if (paused == m_paused)
        {
            return;
        }
        // Set before any callback, so that a unit delivered below can pause again through a nested
        // call.
        m_paused = paused;
        if (paused)
        {
            m_stopSource(true);
            return;
        }
        while (!m_paused && !m_held.empty())
        {
            // Taken off the queue first, so that a nested call does not deliver it twice.
            const Item item = std::move(m_held.front());
            m_held.pop_front();
            Pass(item);
        }
        // After a nested pause the source must stay stopped.
        if (!m_paused)
        {
            m_stopSource(false);
        }
    }
}
