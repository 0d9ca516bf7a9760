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

namespace SessTranspLayer
{
    namespace
    {
        // How often the accounts of sends are looked at while the transport holds some.
        constexpr int c_settlePollMs = 50;
    }

    // ---- packets out ----

    void StlConnectionImpl::Send(const Utils::ByteArray& data)
    {
        m_thread.Assert();
        if (State() != St::stConnected)
        {
            m_log.Add(*ZevLogV2::g_warning, "User try Send data in state {}. Ignore.", StateName());
            m_sendUnits.push_back(SendUnit{SendUnit::Stage::Lost, 0});
            SettleSends();
            return;
        }
        m_log.Add(m_tagFsmEv, "User SendData size {}", data.Size());
        m_sendUnits.push_back(SendUnit{SendUnit::Stage::Unsent, 0});
        SendCmd(StlCmd::cmdData, data);
        SettleSends();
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
        m_handedChunks += ChunkCount(packet.raw);
        m_chunkMark += ChunkCount(packet.raw);
        if (packet.cmd == StlCmd::cmdData)
        {
            // Packets are handed in the order of their Sends.
            while (m_nextToHand < m_sendUnits.size() && m_sendUnits[m_nextToHand].stage != SendUnit::Stage::Unsent)
            {
                ++m_nextToHand;
            }
            ESS_ASSERT(m_nextToHand < m_sendUnits.size());
            m_sendUnits[m_nextToHand++] = SendUnit{SendUnit::Stage::Handed, m_chunkMark};
        }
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
        SettleSends();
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

    void StlConnectionImpl::DropUnsentData()
    {
        const std::size_t dropped =
            m_unsent.EraseIf([](const Unsent& packet) { return packet.cmd == StlCmd::cmdData; });
        if (dropped == 0)
        {
            return;
        }
        m_log.Add(*ZevLogV2::g_warning, "Data not sent, its session closed: {} packets", dropped);
        for (std::size_t i = m_nextToHand; i < m_sendUnits.size(); ++i)
        {
            if (m_sendUnits[i].stage == SendUnit::Stage::Unsent)
            {
                m_sendUnits[i].stage = SendUnit::Stage::Lost;
            }
        }
        m_nextToHand = m_sendUnits.size();
        SettleSends();
        OfferRoom();
    }

    // ---- the account of every Send ----
    //
    // Every Send is accounted for, in order: written once the transport's
    // written count (WrittenChunks) passes its last chunk, lost when sent
    // without a session, dropped at a close, or not written once the
    // transport has an answer for every chunk (UnwrittenChunks 0). The
    // accounts are brought up to date at every Send, room, transport report
    // and close, and every c_settlePollMs while the transport holds sends
    // not accounted for: it tells of no single write.

    void StlConnectionImpl::SettleSends(bool final)
    {
        using Stage = SendUnit::Stage;
        const std::uint64_t written = m_transport.WrittenChunks();
        // With every chunk answered, one that is not counted written never will be.
        const bool allAnswered = m_transport.UnwrittenChunks() == 0;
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
        while (!m_sendUnits.empty())
        {
            const SendUnit& unit = m_sendUnits.front();
            const bool isWritten = unit.stage == Stage::Handed && (unit.writtenAt <= written || (final && !allAnswered));
            if (isWritten)
            {
                if (doneLost > 0)
                {
                    report();
                }
                ++doneWritten;
            }
            else if (unit.stage == Stage::Lost || final || (unit.stage == Stage::Handed && allAnswered))
            {
                ++doneLost;
            }
            else
            {
                break;
            }
            m_sendUnits.pop_front();
            m_nextToHand = m_nextToHand > 0 ? m_nextToHand - 1 : 0;
        }
        report();
        if (allAnswered)
        {
            // What the transport lost is behind: count on from what it wrote.
            m_chunkMark = written;
        }
        const bool held = !m_sendUnits.empty() && m_sendUnits.front().stage == Stage::Handed;
        if (held != m_settleArmed)
        {
            m_settleArmed = held;
            if (held)
            {
                m_settleTimer.Start([this] { OnSettleTimer(); }, c_settlePollMs, false);
            }
            else
            {
                m_settleTimer.Stop();
            }
        }
    }

    void StlConnectionImpl::OnSettleTimer()
    {
        m_thread.Assert();
        m_settleArmed = false;
        SettleSends();
    }

    void StlConnectionImpl::AbandonSends()
    {
        m_thread.Assert();
        SettleSends(true);
    }
}
