// StlConnectionImpl's sending: the owner's data and the protocol's own
// packets serialized and handed to the transport, whole and in order; the
// packets the transport cannot take yet, held in order; and the account of
// every Send (IStl2Owner::SendDone).
//
// Sending is flow-controlled: the chunks of one packet are handed to the
// transport only when it takes all of them (CanSend), so a full queue never
// leaves part of a packet on the wire. Packets the transport cannot take
// yet wait in order, bounded (StlConnectionParam::unsentBound), and go on
// OnSendRoom; from the bound on the owner waits for SendRoom, which is
// posted, never delivered inside the call that made room.
#include "SessTranspLayer/StlConnectionImpl.h"

#include <algorithm>

namespace SessTranspLayer
{
    // ---- packets out ----

    void StlConnectionImpl::Send(const Utils::ByteArray& data)
    {
        m_thread.Assert();
        if (State() != St::stConnected)
        {
            m_log.Add(*ZevLogV2::g_warning, "User try Send data in state {}. Ignore.", StateName());
            m_sendUnits.push_back(SendUnit{SendUnit::Stage::Lost});
            SettleSends();
            return;
        }
        m_log.Add(m_tagFsmEv, "User SendData size {}", data.Size());
        m_sendUnits.push_back(SendUnit{SendUnit::Stage::Unsent});
        SendCmd(StlCmd::cmdData, data);
    }

    void StlConnectionImpl::SendCmd(StlCmd cmd, const Utils::ByteArray& data)
    {
        const std::uint32_t sessionId = m_currSession ? m_currSession->id : 0;
        SegSend2Transport(Unsent{GetRawPacketToSend(data, cmd, true), cmd, sessionId});
    }

    Utils::ByteArray StlConnectionImpl::GetRawPacketToSend(const Utils::ByteArray& data, StlCmd cmd, bool logTx)
    {
        m_thread.Assert();
        ESS_ASSERT(m_currSession);
        const StlPacket packet(m_srcId, m_currSession->id, m_currSession->txPacketNum++, cmd, data);
        if (logTx && m_log.Active(m_tagPacket.Level()))
        {
            m_log.Add(m_tagPacket, "Tx: {}", packet.ToLogString());
        }
        return StlPacketSerializer::Serialize(packet);
    }

    void StlConnectionImpl::SegSend2Transport(Unsent packet)
    {
        m_stats.send.Add(static_cast<int>(packet.raw.Size()));
        if (m_unsent.Empty() && m_transport.CanSend(ChunkCount(packet.raw)))
        {
            HandOver(packet);
            return;
        }
        // Taken whatever the fill: control packets must go, and the owner's
        // data beyond the bound is limited by the owner's own bounds.
        const std::size_t bytes = packet.raw.Size();
        m_unsent.Push(std::move(packet), bytes);
        if (!m_unsent.HasRoom())
        {
            m_unsent.NoteNoRoom();
        }
    }

    std::size_t StlConnectionImpl::ChunkCount(const Utils::ByteArray& raw) const
    {
        return (raw.Size() + m_param.maxPacketSize - 1) / m_param.maxPacketSize;
    }

    void StlConnectionImpl::HandOver(const Unsent& packet)
    {
        const std::size_t chunks = ChunkCount(packet.raw);
        if (packet.cmd == StlCmd::cmdData)
        {
            // Packets are handed in the order of their Sends. The unit knows
            // its chunks before they go: the transport may tell their fate
            // inside its Send.
            while (m_nextToHand - m_unitsReported < m_sendUnits.size() &&
                   Unit(m_nextToHand).stage != SendUnit::Stage::Unsent)
            {
                ++m_nextToHand;
            }
            ESS_ASSERT(m_nextToHand - m_unitsReported < m_sendUnits.size());
            const std::uint64_t first = m_transport.ChunksTaken();
            Unit(m_nextToHand) = SendUnit{SendUnit::Stage::Handed, first, chunks, 0};
            m_handedUnits.emplace(first + chunks, m_nextToHand++);
        }
        if (packet.raw.Size() <= m_param.maxPacketSize)
        {
            m_transport.Send(packet.raw);
        }
        else
        {
            for (const Utils::ByteArray& chunk : packet.raw.SplitBySize(m_param.maxPacketSize))
            {
                m_transport.Send(chunk);
            }
        }
        m_handedChunks += chunks;
        // A request of a session closed meanwhile waits for no answer.
        if (m_currSession && m_currSession->id == packet.sessionId)
        {
            StartRspWait(packet.cmd);
        }
    }

    // ---- the packets waiting for room ----

    bool StlConnectionImpl::HasSendRoom() const
    {
        m_thread.Assert();
        return m_unsent.HasRoom();
    }

    void StlConnectionImpl::OnSendRoom()
    {
        m_thread.Assert();
        FlushUnsent();
    }

    void StlConnectionImpl::FlushUnsent()
    {
        m_unsent.PopWhile([this](const Unsent& packet) { return m_transport.CanSend(ChunkCount(packet.raw)); },
                          [this](const Unsent& packet) { HandOver(packet); });
        OfferRoom();
    }

    void StlConnectionImpl::OfferRoom()
    {
        if (m_unsent.TakeRoomAgain())
        {
            PutFunctor([this] { OnRoomNotice(); });
        }
    }

    void StlConnectionImpl::OnRoomNotice()
    {
        m_thread.Assert();
        m_owner.SendRoom(m_srcId);
    }

    void StlConnectionImpl::DropUnsentData(const char* why)
    {
        const std::size_t dropped =
            m_unsent.EraseIf([](const Unsent& packet) { return packet.cmd == StlCmd::cmdData; });
        if (dropped == 0)
        {
            return;
        }
        m_log.Add(*ZevLogV2::g_warning, "Data not sent, {}: {} packets", why, dropped);
        for (std::uint64_t unit = m_nextToHand; unit - m_unitsReported < m_sendUnits.size(); ++unit)
        {
            if (Unit(unit).stage == SendUnit::Stage::Unsent)
            {
                Unit(unit).stage = SendUnit::Stage::Lost;
            }
        }
        m_nextToHand = m_unitsReported + m_sendUnits.size();
        SettleSends();
        OfferRoom();
    }

    // ---- the account of every Send ----
    //
    // Every Send is accounted for, in order, by its own chunks: written once
    // the transport has reported each of them written, lost as soon as it
    // reports one of them lost, or when it was never handed over (sent
    // without a session, dropped at a close). The transport reports each
    // chunk's fate as an event (OnChunkFate); a chunk of no unit (a control
    // packet's, or one handed before this connection) tells nothing. When
    // the connection is abandoned, a chunk whose fate is still unknown
    // counts as lost: only what the transport wrote counts as written.

    void StlConnectionImpl::OnChunkFate(std::uint64_t chunk, ChunkFate fate)
    {
        m_thread.Assert();
        const auto handed = m_handedUnits.upper_bound(chunk);
        if (handed == m_handedUnits.end())
        {
            return;
        }
        SendUnit& unit = Unit(handed->second);
        if (chunk < unit.firstChunk || (fate == ChunkFate::Written && ++unit.written < unit.chunks))
        {
            return;
        }
        unit.stage = fate == ChunkFate::Written ? SendUnit::Stage::Written : SendUnit::Stage::Lost;
        m_handedUnits.erase(handed);
        SettleSends();
    }

    void StlConnectionImpl::SettleSends(bool final)
    {
        using Stage = SendUnit::Stage;
        std::size_t doneWritten = 0;
        std::size_t doneLost = 0;
        const auto report = [&] {
            if (doneWritten + doneLost > 0)
            {
                m_owner.SendDone(doneWritten, doneLost, m_srcId);
            }
            doneWritten = 0;
            doneLost = 0;
        };
        if (final)
        {
            m_handedUnits.clear();
        }
        while (!m_sendUnits.empty())
        {
            const Stage stage = m_sendUnits.front().stage;
            if (stage == Stage::Written)
            {
                if (doneLost > 0)
                {
                    report();
                }
                ++doneWritten;
            }
            else if (stage == Stage::Lost || final)
            {
                ++doneLost;
            }
            else
            {
                break;
            }
            m_sendUnits.pop_front();
            ++m_unitsReported;
        }
        m_nextToHand = std::max(m_nextToHand, m_unitsReported);
        report();
    }

    void StlConnectionImpl::AbandonSends()
    {
        m_thread.Assert();
        DropUnsentData("its connection abandoned");
        SettleSends(true);
    }
}
