// StlConnectionImpl's receiving: the transport's bytes reassembled into
// packets, each checked against the current session (or taken as a late
// packet of the previous one) and turned into an event of the state
// machine.
#include "SessTranspLayer/StlConnectionImpl.h"

namespace SessTranspLayer
{
    // ---- bytes in ----

    void StlConnectionImpl::OnDataReceived(const Utils::ByteArray& data)
    {
        m_thread.Assert();
        // The transports never deliver an empty buffer; one is ignored.
        if (data.IsEmpty())
        {
            return;
        }
        m_stats.recv.Add(static_cast<int>(data.Size()));
        bool more = HandleParseResult(m_env->reassembler.ProcessData(data));
        // Packets that arrived in one buffer behind the one handled are not
        // left waiting for the next delivery. A close empties the reassembler.
        while (more && m_env->reassembler.BufferedSize() > 0)
        {
            more = HandleParseResult(m_env->reassembler.ProcessBuffered());
        }
    }

    bool StlConnectionImpl::HandleParseResult(StlPacketSerializer::ParseResult res)
    {
        if (State() == St::stConnected && res.dropped > 0)
        {
            BeginDiscFlow();
            DispatchNow(EvErr(DiscCause::dcBadPacket));
            return false;
        }
        // An incomplete packet is timed (StlConnectionTimers.cpp).
        if (m_param.fragmentTimeoutMs)
        {
            if (res.packet)
            {
                m_fragmentTimer.Stop();
            }
            else if (State() == St::stConnected || m_env->reassembler.BufferedSize() > 0)
            {
                RestartFragmentTimer();
            }
        }
        if (!res.packet)
        {
            return false;
        }
        ProcessPacket(*res.packet);
        return true;
    }

    // ---- packets in ----

    void StlConnectionImpl::ProcessPacket(const StlPacket& packet)
    {
        if (m_log.Active(m_tagPacket.Level()))
        {
            m_log.Add(m_tagPacket, "Rx: {}", packet.ToLogString());
        }
        if (TakeFromPreviousSession(packet) || !VerifyPacket(packet))
        {
            return;
        }
        ++m_currSession->rxPacketNum;
        // A client that asks again to connect is not in the session yet.
        if (packet.m_cmd != StlCmd::cmdConnect)
        {
            ++m_rxCount;
            m_lastRx = Clock::now();
        }
        m_env->ResetRspTimer(packet.m_cmd);
        Packet2Event(packet);
    }

    bool StlConnectionImpl::VerifyPacket(const StlPacket& packet)
    {
        if (State() == St::stWaitConnected)
        {
            if (packet.m_cmd == StlCmd::cmdConnected)
            {
                return CliPrcInitialPacket(packet);
            }
            m_log.Add(m_tagFsmWarning, "Wrong type of initial packet {}", StlCmdName(packet.m_cmd));
            return false;
        }
        if (State() == St::stInitialSrv)
        {
            if (packet.m_cmd != StlCmd::cmdConnect)
            {
                return false;
            }
            CreateCurrSession();
            return SrvPrcInitialPacket(packet);
        }

        if (!m_currSession)
        {
            m_log.Add(*ZevLogV2::g_warning, "Unexpected packet without curr session. Packet ignored. Rx: {} State: {}",
                      packet.ToLogString(), StateName());
            return false;
        }
        if (packet.m_sessionId != m_currSession->id)
        {
            m_log.Add(m_tagFsmErr, "Unexpected session id {}", packet.m_sessionId);
            if (!IsClientMode() && packet.m_cmd == StlCmd::cmdConnect)
            {
                DispatchNow(EvErr(DiscCause::dcWrongHeader));
            }
            return false;
        }
        if (packet.m_srcId != m_currSession->peerSrcId)
        {
            m_log.Add(m_tagFsmErr, "Unexpected source id {}", packet.m_srcId);
            DispatchNow(EvErr(DiscCause::dcWrongHeader));
            return false;
        }
        if (packet.m_packetNum != m_currSession->rxPacketNum)
        {
            m_log.Add(m_tagFsmErr, "Wrong packet num {}", packet.m_packetNum);
            DispatchNow(EvErr(DiscCause::dcWrongHeader));
            return false;
        }
        return true;
    }

    // Data survives a session restart. The peer may have sent data in a
    // session that this end has closed since (a late answer ended it here,
    // while the peer went on): packets of that previous session that continue
    // its order are still taken, and their data delivered to the owner,
    // before and after the new session is up. Likewise, while this end waits
    // for the answer to its own close request, the peer's data that crossed
    // the request is delivered, before the owner's Disconnected (the row of
    // stWaitDisc, StlConnectionFsm.cpp).
    bool StlConnectionImpl::TakeFromPreviousSession(const StlPacket& packet)
    {
        if (!m_prevSession || packet.m_sessionId != m_prevSession->id || packet.m_srcId != m_prevSession->peerSrcId ||
            packet.m_packetNum != m_prevSession->rxPacketNum)
        {
            return false;
        }
        if ((m_currSession && m_currSession->id == packet.m_sessionId) || packet.m_cmd == StlCmd::cmdConnect ||
            packet.m_cmd == StlCmd::cmdConnected)
        {
            return false;
        }
        ++m_prevSession->rxPacketNum;
        if (packet.m_cmd == StlCmd::cmdData)
        {
            m_log.Add(*ZevLogV2::g_info, "Data of the closed session {} delivered, size {}", packet.m_sessionId,
                      packet.m_dataSize);
            m_owner.ReceiveData(packet.m_data, m_srcId);
        }
        return true;
    }

    // ---- a session's first packet ----

    void StlConnectionImpl::CreateCurrSession()
    {
        ++m_stats.sessions;
        m_currSession = std::make_unique<Session>();
        m_currSession->ordinal = m_stats.sessions;
    }

    bool StlConnectionImpl::SrvPrcInitialPacket(const StlPacket& packet)
    {
        if (packet.m_srcId == 0)
        {
            DispatchNow(EvErr(DiscCause::dcWrongHeader));
            return false;
        }
        ESS_ASSERT(m_currSession);
        m_log.Add(m_tagFsmEv, "Setup session: {} with dst {}", packet.m_sessionId, packet.m_srcId);
        m_currSession->id = packet.m_sessionId;
        m_currSession->peerSrcId = packet.m_srcId;
        m_currSession->rxPacketNum = packet.m_packetNum;
        return true;
    }

    bool StlConnectionImpl::CliPrcInitialPacket(const StlPacket& packet)
    {
        if (packet.m_packetNum != 0 || packet.m_sessionId == 0 || packet.m_srcId == 0)
        {
            DispatchNow(EvErr(DiscCause::dcWrongHeader));
            return false;
        }
        ESS_ASSERT(m_currSession);
        m_log.Add(m_tagFsmEv, "Setup session: {} with dst {}", packet.m_sessionId, packet.m_srcId);
        m_currSession->id = packet.m_sessionId;
        m_currSession->peerSrcId = packet.m_srcId;
        return true;
    }

    // ---- packets to events ----

    void StlConnectionImpl::Packet2Event(const StlPacket& packet)
    {
        switch (packet.m_cmd)
        {
        case StlCmd::cmdConnect:
            DispatchNow(EvConnectPackCmd());
            break;
        case StlCmd::cmdConnected:
            DispatchNow(EvConnected());
            break;
        case StlCmd::cmdDisc:
            DispatchNow(EvDiscPackCmd());
            break;
        case StlCmd::cmdDisconnected:
            DispatchNow(EvDisconected());
            break;
        case StlCmd::cmdPing:
            DispatchNow(EvPing());
            break;
        case StlCmd::cmdPong:
            DispatchNow(EvPong());
            break;
        case StlCmd::cmdData:
            DispatchNow(EvRxData(packet.m_data));
            break;
        default:
            // Accepted, its number used up, no event.
            break;
        }
    }
}
