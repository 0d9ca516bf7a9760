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
        if (m_paused || !m_held.empty())
        {
            m_held.push_back(data);
            return;
        }
        m_deliver(data);
    }

    void RecvHold::Pause(bool paused)
    {
        if (paused == m_paused)
        {
            return;
        }
        m_paused = paused;
        if (paused)
        {
            m_stopSource(true);
            return;
        }
        while (!m_paused && !m_held.empty())
        {
            const Utils::ByteArray data = m_held.front();
            m_held.pop_front();
            m_deliver(data);
        }
        if (!m_paused)
        {
            m_stopSource(false);
        }
    }
}
