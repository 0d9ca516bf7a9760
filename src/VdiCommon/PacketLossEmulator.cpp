/*
 * Decides from arrival times which packets to lose. Each DropPacket call moves a one-way state
 * machine by at most one step and then records the arrival, so it has to see the packets in order;
 * once Completed, it drops nothing more.
 */
#include "VdiCommon/PacketLossEmulator.h"

#include "ESS/ErrorsSubsystem.h"

namespace VdiCommon
{
    PacketLossEmulator::PacketLossEmulator(ZevLogV2::Log& parent, const NowFn& now)
        : m_log(parent, "Dropper", false, ZevLogV2::ChildrenDetach::Forbid), m_now(now), m_start(now())
    {
    }

    void PacketLossEmulator::Enable(std::int32_t dropAfterSec, bool dropWholePack)
    {
        m_dropAfterSec = dropAfterSec;
        m_dropWholePack = dropWholePack;
        m_log.Add(*ZevLogV2::g_info, "enabled");
    }

    bool PacketLossEmulator::DropPacket(const Utils::ByteArray& packet)
    {
        const State before = m_emuState;
        const Clock::time_point now = m_now();
        // The first packet has no predecessor, so it never counts as following a pause.
        const bool silence = m_lastPacket && (now - *m_lastPacket) > std::chrono::nanoseconds(399999999);

        bool drop = false;
        switch (m_emuState.CastToInt())
        {
        case State::WaitStartTime:
            // Whole seconds, rounded down: with a setting of 5, a packet at 4.9 s still waits. The
            // packet that ends the wait passes, whatever gap preceded it.
            if (std::chrono::duration_cast<std::chrono::seconds>(now - m_start).count() >= m_dropAfterSec)
            {
                m_emuState = State::WaitSilence;
            }
            break;
        case State::WaitSilence:
            if (silence)
            {
                m_emuState = m_dropWholePack ? State::Dropping : State::Completed;
                drop = !m_dropWholePack;
            }
            break;
        case State::Dropping:
            ESS_ASSERT(m_dropWholePack);
            // Without the count, a lone first packet followed by a pause would end the run with
            // nothing dropped.
            if (silence && m_dropped > 0)
            {
                m_emuState = State::Completed;
            }
            else
            {
                drop = true;
            }
            break;
        default:
            break;
        }

        // Dropped packets are recorded too, so a pause is measured from the last arrival, not the
        // last delivery.
        m_lastPacket = now;
        if (drop)
        {
            ++m_dropped;
        }
        if (!(before == m_emuState))
        {
            m_log.Add(*ZevLogV2::g_info, "{} -> {}", before.ToString(), m_emuState.ToString());
        }
        if (drop)
        {
            m_log.Add(*ZevLogV2::g_info, "drop {} bytes", packet.Size());
        }
        return drop;
    }
}
