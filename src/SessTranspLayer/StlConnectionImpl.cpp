/*
 * Runs one end of a session as a state machine fed by the owner's calls, the transport's reports,
 * received packets and timers. Received bytes pass through the reassembler, are checked against
 * the current or the previous session and become events, whose actions send packets or call the
 * owner. Outgoing packets take a number, then go straight to the transport or wait in m_unsent.
 * Beside them, m_sendUnits keeps one account per Send until its fate is reported. The work stays
 * on one message thread, and what arises inside an action is posted rather than dispatched.
 */
#include "SessTranspLayer/StlConnectionImpl.h"

#include "SessTranspLayer/IdGen.h"
#include "Utils/StringUtils.h"

#include <algorithm>

namespace SessTranspLayer
{
    namespace
    {
        constexpr ZevLogV2::LogLevel c_userLevel = static_cast<ZevLogV2::LogLevel>(ZevLogV2::KnownLogLevel::User);

        std::wstring Wide(const std::string& text)
        {
            return Utils::LocaleStringToUnicode(text);
        }

        std::string StateText(StlConnectionImpl::St::EnumType s)
        {
            return StlConnectionImpl::St(s).ToString();
        }

        // Causes after which the received bytes cannot be trusted to go on
        // where they stopped.
        bool StreamFailed(DiscCause cause)
        {
            return cause == DiscCause::dcBadPacket || cause == DiscCause::dcPacketRecvTimeout ||
                   cause == DiscCause::dcTranspErr;
        }

        // How often the accounts of sends are looked at while the transport holds some.
        constexpr int c_settlePollMs = 50;

        // How often the wait for an answer checks whether its request has left.
        std::uint32_t LeaveCheckMs(std::uint32_t respTimeoutMs)
        {
            // An eighth of the response time-out, but at least 1 ms: 4000 gives a check each 500
            // ms, while 5 would give 0 and is raised to 1.
            return std::max<std::uint32_t>(1, respTimeoutMs / 8);
        }
    }

    std::wstring StlConnectionImpl::EvErr::ToLogString() const
    {
        return L"EvErr cause: " + Wide(cause.ToString());
    }

    // ---- session environment ----

    StlConnectionImpl::SessionEnv::SessionEnv(iCore::MsgThread& thread) : pingTimer(thread), watchdog(thread)
    {
        const std::pair<StlCmd::EnumType, StlCmd::EnumType> pairs[] = {
            {StlCmd::cmdConnect, StlCmd::cmdConnected},
            {StlCmd::cmdPing, StlCmd::cmdPong},
            {StlCmd::cmdDisc, StlCmd::cmdDisconnected},
        };
        for (const auto& [request, answer] : pairs)
        {
            m_rspMap[request] = answer;
            // Requests that shared an answer would share one wait. The waits are held by pointer,
            // so their addresses stay put for the timer functions that capture them.
            if (m_rspTimers.find(answer) == m_rspTimers.end())
            {
                m_rspTimers[answer] = std::make_unique<RspWait>(thread);
            }
        }
    }

    // Returns null for a command that expects no answer, such as cmdData or cmdPong; StartRspWait
    // relies on that to skip it.
    StlConnectionImpl::RspWait* StlConnectionImpl::SessionEnv::RspWaitFor(StlCmd request)
    {
        const auto answer = m_rspMap.find(request.CastToInt());
        return answer == m_rspMap.end() ? nullptr : m_rspTimers.at(answer->second).get();
    }

    // Takes the received command as the key. A command that answers nothing, such as cmdData,
    // finds no entry and leaves the waits alone.
    void StlConnectionImpl::SessionEnv::ResetRspTimer(std::uint16_t received)
    {
        const auto timer = m_rspTimers.find(received);
        if (timer != m_rspTimers.end())
        {
            timer->second->Stop();
        }
    }

    void StlConnectionImpl::SessionEnv::StopTimers()
    {
        pingTimer.Stop();
        watchdog.Stop();
        for (auto& timer : m_rspTimers)
        {
            timer.second->Stop();
        }
    }

    // ---- construction ----

    StlConnectionImpl::StlConnectionImpl(const StlConnectionParam& param, ZevLogV2::Log& log, IStl2Owner& owner,
                                         IStlTransport& transport)
        : iCore::MsgObject(OwnedByCreator),
          m_param(param),
          m_srcId(IdGen::GenSrcId()),
          m_owner(owner),
          m_transport(transport),
          m_stats(static_cast<std::int32_t>(param.maxPacketSize)),
          m_log(log, param.isClient == 1 ? "StlClient" : "StlServer", false, ZevLogV2::ChildrenDetach::Forbid),
          m_tagPacket(c_userLevel, "packet"),
          m_tagState(c_userLevel, "state"),
          m_tagFsmEv(c_userLevel, "FsmEv"),
          m_tagFsmWarning(c_userLevel, "FsmWarning"),
          m_tagFsmErr(c_userLevel, "FsmErr"),
          m_fsm(param.isClient == 1 ? St::stInitialCli : St::stInitialSrv, false,
                [this](const EvBase& ev) { FsmNoEvent(ev); },
                [this](St::EnumType from, St::EnumType to) { FsmChangeState(from, to); }, Fsm::StateTextFn()),
          m_env(std::make_unique<SessionEnv>(getMsgThread())),
          m_unsent(param.unsentBound),
          m_settleTimer(getMsgThread()),
          m_fragmentTimer(getMsgThread())
    {
        // A bound of zero in either measure would leave no room for a packet to wait, so the owner
        // has to state both.
        ESS_ASSERT(param.unsentBound.items > 0 && param.unsentBound.bytes > 0);
        m_transport.SetUser(*this);
        // The transport may have written chunks before this connection was made. Counting on from
        // its present total lets later marks be compared directly with WrittenChunks().
        m_chunkMark = m_transport.WrittenChunks();
        if (IsClientMode())
        {
            AddClientRows();
        }
        else
        {
            AddServerRows();
        }
        m_log.Add(*ZevLogV2::g_info, "SrcId = {}", m_srcId);
        if (IsClientMode())
        {
            // The first event is posted, not dispatched, so the owner is not called from inside
            // the constructor. Without a transport connection the client parks in stWaitTranspCli
            // until OnConnected posts EvConnectCmd.
            if (m_transport.IsConnected())
            {
                AsyncFsmEvent(EvConnectCmd());
            }
            else
            {
                AsyncFsmEvent(EvWaitTranspCmd());
            }
        }
    }

    StlConnectionImpl::~StlConnectionImpl()
    {
        const Utils::QueueBounds left = m_unsent.LeftAtDestruction();
        if (left.items > 0)
        {
            m_log.Add(*ZevLogV2::g_warning, "Unsent packets dropped: {}, {} bytes", left.items, left.bytes);
        }
    }

    void StlConnectionImpl::AddClientRows()
    {
        using Utils::FsmSpecState;
        m_fsm.Add<EvConnectCmd>(St::stInitialCli, St::stWaitConnected, [this](const EvConnectCmd&) { StartCliSession(); });
        m_fsm.Add<EvWaitTranspCmd>(St::stInitialCli, St::stWaitTranspCli, [](const EvBase&) {});
        m_fsm.Add<EvConnectCmd>(St::stWaitTranspCli, St::stWaitConnected, [this](const EvConnectCmd&) { StartCliSession(); });
        m_fsm.Add<EvConnected>(St::stWaitConnected, St::stConnected, [this](const EvConnected&) { CliConnected(); });
        // The row has nothing to do, since ProcessPacket has already stopped the wait for the
        // pong. It is there so that a pong does not end up in FsmNoEvent as a missing transition.
        m_fsm.Add<EvPong>(St::stConnected, FsmSpecState::_SameState_, [](const EvBase&) {});
        m_fsm.Add<EvDiscUserCmd>(St::stConnected, St::stWaitDisc, [this](const EvDiscUserCmd&) { BeginDiscFlow(); });
        m_fsm.Add<EvDiscPackCmd>(St::stConnected, St::stInitialCli, [this](const EvDiscPackCmd&) { DiscByRemote(); });
        m_fsm.Add<EvRxData>(St::stConnected, FsmSpecState::_SameState_, [this](const EvRxData& ev) { ProcessRxData(ev); });
        AddRxDataWhileClosingRow();
        m_fsm.Add<EvDisconected>(St::stWaitDisc, St::stInitialCli, [this](const EvDisconected&) { CorrectCloseSession(); });
        // The target state is left to the action: a connect retry stays in stWaitConnected, while
        // the other cases set stInitialCli themselves.
        m_fsm.Add<EvErr>(FsmSpecState::_AnyState_, FsmSpecState::_DynamicState_,
                         [this](const EvErr& ev) { CliRestartOrRetrySession(ev); });
    }

    void StlConnectionImpl::AddServerRows()
    {
        using Utils::FsmSpecState;
        // There is no row for EvConnectCmd in this table, so Connect() on a server, or its
        // transport's connection report, only leads to the log entry of FsmNoEvent. A server
        // session starts with the client's cmdConnect.
        m_fsm.Add<EvConnectPackCmd>(St::stInitialSrv, St::stConnected, [this](const EvConnectPackCmd&) { SrvConnected(); });
        m_fsm.Add<EvDiscPackCmd>(St::stConnected, St::stInitialSrv, [this](const EvDiscPackCmd&) { DiscByRemote(); });
        m_fsm.Add<EvDiscUserCmd>(St::stConnected, St::stWaitDisc, [this](const EvDiscUserCmd&) { BeginDiscFlow(); });
        m_fsm.Add<EvPing>(St::stConnected, FsmSpecState::_SameState_, [this](const EvPing&) { SrvSendPong_UpdateTimeout(); });
        m_fsm.Add<EvRxData>(St::stConnected, FsmSpecState::_SameState_, [this](const EvRxData& ev) { ProcessRxData(ev); });
        AddRxDataWhileClosingRow();
        m_fsm.Add<EvDisconected>(St::stWaitDisc, St::stInitialSrv, [this](const EvDisconected&) { CorrectCloseSession(); });
        m_fsm.Add<EvErr>(FsmSpecState::_AnyState_, St::stInitialSrv, [this](const EvErr& ev) { CloseSessionImpl(ev.cause); });
    }

    // While this end waits for the answer to its close request, the session
    // is still open: the peer's data written before it heard the request
    // goes to the owner, who hears Disconnected only after it.
    void StlConnectionImpl::AddRxDataWhileClosingRow()
    {
        m_fsm.Add<EvRxData>(St::stWaitDisc, Utils::FsmSpecState::_SameState_,
                            [this](const EvRxData& ev) { ProcessRxData(ev); });
    }

    // ---- events ----

    std::string StlConnectionImpl::StateName() const
    {
        return StateText(State());
    }

    void StlConnectionImpl::OnPostedEvent(const EvBase& ev)
    {
        m_thread.Assert();
        DispatchNow(ev);
    }

    void StlConnectionImpl::DispatchNow(const EvBase& ev)
    {
        LogEvent(ev);
        m_fsm.DoEvent(ev);
    }

    void StlConnectionImpl::LogEvent(const EvBase& ev)
    {
        if (m_log.Active(m_tagFsmEv.Level()))
        {
            m_log.Add(m_tagFsmEv, L"{} in state {}", ev.ToLogString(), Wide(StateName()));
        }
    }

    void StlConnectionImpl::FsmNoEvent(const EvBase& ev)
    {
        m_log.Add(m_tagFsmWarning, L"No transition for {} in state {}", ev.ToLogString(), Wide(StateName()));
    }

    void StlConnectionImpl::FsmChangeState(St::EnumType from, St::EnumType to)
    {
        // A partial packet still buffered is timed afresh in the new state.
        m_fragmentTimer.Stop();
        if (m_param.fragmentTimeoutMs && m_env->reassembler.BufferedSize() > 0)
        {
            RestartFragmentTimer();
        }
        m_log.Add(m_tagState, "Change state: {}->{}", StateText(from), StateText(to));
    }

    bool StlConnectionImpl::IsConnected() const
    {
        m_thread.Assert();
        return State() == St::stConnected;
    }

    SrcId StlConnectionImpl::GetSrcId() const
    {
        m_thread.Assert();
        return m_srcId;
    }

    const StlStats& StlConnectionImpl::GetStats() const
    {
        m_thread.Assert();
        return m_stats;
    }

    void StlConnectionImpl::Connect()
    {
        m_thread.Assert();
        DispatchNow(EvConnectCmd());
    }

    void StlConnectionImpl::Disconnect()
    {
        m_thread.Assert();
        DispatchNow(EvDiscUserCmd());
    }

    // ---- actions ----

    void StlConnectionImpl::StartCliSession()
    {
        // The old session must be gone by now. CloseSessionImpl clears it before the client gets
        // back to a state from which EvConnectCmd leads here.
        ESS_ASSERT(!m_currSession);
        CreateCurrSession();
        m_currSession->id = IdGen::GenSessionId();
        m_log.Add(*ZevLogV2::g_info, "Start new session with id={}", m_currSession->id);
        SendCmd(StlCmd::cmdConnect, Utils::ByteArray());
    }

    void StlConnectionImpl::CliConnected()
    {
        CliStartPing();
        AsyncNotifyConnected();
    }

    void StlConnectionImpl::BeginDiscFlow()
    {
        m_log.Add(m_tagFsmEv, "Begin Disc flow");
        SendCmd(StlCmd::cmdDisc, Utils::ByteArray());
    }

    void StlConnectionImpl::DiscByRemote()
    {
        // The answer goes first because building a packet needs m_currSession, which the close
        // takes away. If it has to wait in m_unsent it still goes out, as the close drops only
        // data packets from there.
        SendCmd(StlCmd::cmdDisconnected, Utils::ByteArray());
        CloseSessionImpl(DiscCause::dcDiscRemote);
    }

    void StlConnectionImpl::ProcessRxData(const EvRxData& ev)
    {
        m_owner.ReceiveData(ev.data, m_srcId);
    }

    void StlConnectionImpl::CorrectCloseSession()
    {
        if (State() == St::stWaitDisc)
        {
            CloseSessionImpl(DiscCause::dcDiscByUser);
        }
    }

    void StlConnectionImpl::CliRestartOrRetrySession(const EvErr& ev)
    {
        ESS_ASSERT(IsClientMode());
        // Posted, because this runs inside an action. The event is handled after the state is set
        // below: a transport error then leads from stInitialCli to waiting for the transport,
        // another cause to a new session.
        if (ev.cause == DiscCause::dcTranspErr)
        {
            AsyncFsmEvent(EvWaitTranspCmd());
        }
        else
        {
            AsyncFsmEvent(EvConnectCmd());
        }

        // The server has not answered yet, so the same session goes on and only the request is
        // repeated, under the next packet number. The owner hears nothing of it, and the
        // EvConnectCmd posted above finds no row in stWaitConnected and is just logged.
        if (ev.cause == DiscCause::dcRspTimeout && State() == St::stWaitConnected)
        {
            m_log.Add(m_tagFsmEv, "Connection timeout. Try connect again.");
            SendCmd(StlCmd::cmdConnect, Utils::ByteArray());
            return;
        }
        m_log.Add(m_tagFsmEv, "Restart new session. Try connect again.");
        CloseSessionImpl(ev.cause);
        m_fsm.SetState(St::stInitialCli);
    }

    void StlConnectionImpl::SrvConnected()
    {
        SendCmd(StlCmd::cmdConnected, Utils::ByteArray());
        SrvStartWatchPingRx();
        AsyncNotifyConnected();
    }

    void StlConnectionImpl::SrvSendPong_UpdateTimeout()
    {
        SendCmd(StlCmd::cmdPong, Utils::ByteArray());
        SrvStartWatchPingRx();
    }

    // Ends the session on this side and tells the owner last, when the timers are stopped and
    // m_currSession is empty. Also runs without a session, for example on a transport error while
    // the client waits, and the owner is told then too.
    void StlConnectionImpl::CloseSessionImpl(DiscCause cause)
    {
        m_log.Add(*ZevLogV2::g_info, L"Close session: {}", Wide(cause.ToString()));
        // Has to come before the session goes: a ping timer that fired later would ask SendCmd for
        // a packet without a session and hit the assert.
        m_env->StopTimers();
        if (StreamFailed(cause))
        {
            m_env->reassembler.Reset();
        }
        // A peer id of 0 means that the handshake never got as far as naming the peer, so no late
        // packet could be matched to this session. An earlier previous session then stays in
        // place.
        if (m_currSession && m_currSession->peerSrcId != 0)
        {
            m_prevSession = std::move(m_currSession);
        }
        m_currSession.reset();
        // Comes before Disconnected, so that for data dropped here the owner gets SendDone first
        // and the loss of the session second.
        DropUnsentData();
        m_owner.Disconnected(cause, m_srcId);
    }

    void StlConnectionImpl::CliStartPing()
    {
        m_log.Add(m_tagFsmEv, "Start ping {}ms", m_param.pingPeriodMs);
        // Repeats until StopTimers. A ping sent while an earlier one is unanswered does not extend
        // that wait, since StartRspWait leaves a running one alone.
        m_env->pingTimer.Start([this] { OnPingTimer(); }, static_cast<int>(m_param.pingPeriodMs), true);
    }

    void StlConnectionImpl::OnPingTimer()
    {
        m_thread.Assert();
        SendCmd(StlCmd::cmdPing, Utils::ByteArray());
    }

    // Starts the full span again, on the start of the session and on each ping handled while
    // connected. ProcessPacket counts the ping before its event gets here, so the count noted now
    // covers it and only later packets can prolong the watch.
    void StlConnectionImpl::SrvStartWatchPingRx()
    {
        m_watchRxCounted = m_rxCount;
        m_env->watchdog.Start([this] { OnWatchPingRxExpired(); }, WatchSpanMs());
    }

    void StlConnectionImpl::OnWatchPingRxExpired()
    {
        m_thread.Assert();
        // The client is sending: its ping may wait behind its data.
        if (m_rxCount != m_watchRxCounted)
        {
            m_watchRxCounted = m_rxCount;
            // The span is measured from the last packet, not from now. With a span of 1000 ms and
            // a last packet 400 ms after the start, the watch ends at 1400 ms unless more arrives.
            // False means that this moment is already past, and the session is given up below.
            if (m_env->watchdog.StartUntil([this] { OnWatchPingRxExpired(); },
                                           m_lastRx + std::chrono::milliseconds(WatchSpanMs())))
            {
                return;
            }
        }
        m_log.Add(m_tagFsmWarning, "RxPing timeout");
        DispatchNow(EvErr(DiscCause::dcRspTimeout));
    }

    void StlConnectionImpl::AsyncNotifyConnected()
    {
        // The ordinal tells sessions of this connection apart. If session 3 closes and session 4
        // is up when the notice of 3 runs, the state fits but the ordinal does not, and the notice
        // is dropped.
        const std::int32_t session = m_currSession->ordinal;
        PutFunctor([this, session] { OnConnectedNotice(session); });
    }

    void StlConnectionImpl::OnConnectedNotice(std::int32_t sessionOrdinal)
    {
        m_thread.Assert();
        if (State() != St::stConnected || !m_currSession || m_currSession->ordinal != sessionOrdinal)
        {
            m_log.Add(m_tagFsmWarning, "Connected notice of a closed session dropped");
            return;
        }
        m_log.Add(*ZevLogV2::g_info, "Session Connected");
        m_owner.Connected(m_srcId);
    }

    // ---- sending ----

    void StlConnectionImpl::Send(const Utils::ByteArray& data)
    {
        m_thread.Assert();
        if (State() != St::stConnected)
        {
            m_log.Add(*ZevLogV2::g_warning, "User try Send data in state {}. Ignore.", StateName());
            // Queued as an account instead of being reported at once, so that sends made earlier
            // and still open are reported before it.
            m_sendUnits.push_back(SendUnit{SendUnit::Stage::Lost, 0});
            SettleSends();
            return;
        }
        m_log.Add(m_tagFsmEv, "User SendData size {}", data.Size());
        // The account has to exist before SendCmd, which may hand the packet over directly;
        // HandOver then looks for the first unsent account and asserts that there is one.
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
        // The number is taken when the packet is built, not when it leaves. The peer accepts only
        // the next number in line, so packets must reach the transport in the order in which they
        // were built.
        const StlPacket packet(m_srcId, m_currSession->id, m_currSession->txPacketNum++, cmd, data);
        if (logTx && m_log.Active(m_tagPacket.Level()))
        {
            m_log.Add(m_tagPacket, "Tx: {}", packet.ToLogString());
        }
        return StlPacketSerializer::Serialize(packet);
    }

    void StlConnectionImpl::SegSend2Transport(Unsent packet)
    {
        // Counted on acceptance, so the figure also includes packets that wait and are later
        // dropped with their session.
        m_stats.send.Add(static_cast<int>(packet.raw.Size()));
        // A packet may bypass the queue only when nothing waits there. Otherwise it would overtake
        // packets with lower numbers, and the peer would end the session over a wrong number.
        if (m_unsent.Empty() && m_transport.CanSend(ChunkCount(packet.raw)))
        {
            HandOver(packet);
            return;
        }
        // Read before the move, as the order in which the arguments of Push are evaluated is not
        // fixed.
        const std::size_t bytes = packet.raw.Size();
        m_unsent.Push(std::move(packet), bytes);
        // Belongs with TakeRoomAgain in OfferRoom, through which the owner hears of room again.
        // Send itself does not check for room; the owner is expected to ask HasSendRoom.
        if (!m_unsent.HasRoom())
        {
            m_unsent.NoteNoRoom();
        }
    }

    std::size_t StlConnectionImpl::ChunkCount(const Utils::ByteArray& raw) const
    {
        // Division rounded up: 2500 bytes with a packet size of 1000 make 3 chunks, and 1000 bytes
        // make 1. maxPacketSize must not be 0.
        return (raw.Size() + m_param.maxPacketSize - 1) / m_param.maxPacketSize;
    }

    // Passes one packet to the transport, cut into chunks if needed, and moves the counters that
    // later tell when it was written. The caller has checked CanSend for the whole packet, so its
    // chunks go together.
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
        // m_handedChunks counts what this connection handed over; m_chunkMark is the
        // WrittenChunks() value at which the last of it is written. From a mark of 100, a packet
        // of 3 chunks moves it to 103, and its send is done once the transport has counted 103.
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

    void StlConnectionImpl::StartRspWait(StlCmd request)
    {
        RspWait* wait = m_env->RspWaitFor(request);
        // A wait that is already running keeps its start. Repeated requests would otherwise push
        // the time-out ahead again and again, and a silent peer would never be noticed.
        if (wait == nullptr || wait->running)
        {
            return;
        }
        wait->running = true;
        // The request's last chunk is included, as HandOver has raised the counter before it calls
        // this.
        wait->leftAt = m_handedChunks;
        wait->handedAt = Clock::now();
        ArmRspWait(*wait);
    }

    // The full time-out once the request has left; until then, the next
    // check of whether it has.
    void StlConnectionImpl::ArmRspWait(RspWait& wait)
    {
        wait.left = HasLeft(wait);
        wait.rxCounted = m_rxCount;
        const std::uint32_t resp = m_param.respTimeoutMs;
        wait.timer.Start([this, &wait] { OnRspWaitExpired(wait); }, wait.left ? resp : LeaveCheckMs(resp));
    }

    bool StlConnectionImpl::HasLeft(const RspWait& wait) const
    {
        // Of 10 chunks handed over with 3 unwritten, 7 have left, so a request ending at chunk 8
        // is still here; with 2 unwritten it is gone. The first comparison keeps the unsigned
        // subtraction from wrapping when the transport holds more chunks than this connection gave
        // it.
        const std::size_t unwritten = m_transport.UnwrittenChunks();
        return unwritten <= m_handedChunks && m_handedChunks - unwritten >= wait.leftAt;
    }

    void StlConnectionImpl::OnRspWaitExpired(RspWait& wait)
    {
        m_thread.Assert();
        // Limits the time that a request may sit unwritten. Without it, a transport that stopped
        // writing would have the check repeated for good and the session would never end.
        const bool givenUp = Clock::now() - wait.handedAt >= std::chrono::milliseconds(WatchSpanMs());
        if (!wait.left && !givenUp)
        {
            // The request still waits on this side: no answer can have come.
            // The whole time-out runs from the check that finds it gone.
            ArmRspWait(wait);
            return;
        }
        // The peer is sending: its answer may wait behind its data.
        if (m_rxCount != wait.rxCounted)
        {
            wait.rxCounted = m_rxCount;
            // Runs the time-out from the last packet received. When that moment has passed
            // already, StartUntil returns false and the request counts as unanswered.
            if (wait.timer.StartUntil([this, &wait] { OnRspWaitExpired(wait); },
                                      m_lastRx + std::chrono::milliseconds(m_param.respTimeoutMs)))
            {
                return;
            }
        }
        // Cleared before the event, because a connect retry sends its request inside the action
        // and StartRspWait would skip a wait still marked as running.
        wait.running = false;
        DispatchNow(EvErr(DiscCause::dcRspTimeout));
    }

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
        // Stops at the first packet that the transport cannot take whole, even if a smaller one
        // behind it would fit, since the order has to be kept.
        m_unsent.PopWhile([this](const Unsent& packet) { return m_transport.CanSend(ChunkCount(packet.raw)); },
                          [this](const Unsent& packet) { HandOver(packet); });
        OfferRoom();
    }

    void StlConnectionImpl::OfferRoom()
    {
        if (m_unsent.TakeRoomAgain())
        {
            // Posted, so that the owner, who will probably send from SendRoom, is not called in
            // the middle of a flush or a close. The queue may have filled again by the time the
            // notice runs.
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
        // Only data is removed. Waiting control packets, such as the answer to a close request,
        // stay and keep their order.
        const std::size_t dropped =
            m_unsent.EraseIf([](const Unsent& packet) { return packet.cmd == StlCmd::cmdData; });
        if (dropped == 0)
        {
            return;
        }
        m_log.Add(*ZevLogV2::g_warning, "Data not sent, its session closed: {} packets", dropped);
        // Accounts before m_nextToHand have been handed over or were lost earlier. From there on
        // the unsent ones belong to the packets just erased, so they become lost and the index
        // moves to the end, where the next Send will put its account.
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

    // Reports finished sends from the front of m_sendUnits and stops at the first whose fate is
    // open, so the owner can match the counts to its sends by order alone. Called after each step
    // that may have changed a fate, and by the poll timer.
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
                // One report lists its written sends before its lost ones. A written send after a
                // lost one therefore needs a new report: written, written, lost, written becomes
                // SendDone(2, 1) and then SendDone(1, 0).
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
            // The index counts from the front, so it moves down with each account removed and
            // stays at 0 when that account was not handed over yet.
            m_nextToHand = m_nextToHand > 0 ? m_nextToHand - 1 : 0;
        }
        report();
        if (allAnswered)
        {
            // What the transport lost is behind: count on from what it wrote.
            m_chunkMark = written;
        }
        // The transport tells of no single write: while it holds sends, look again.
        const bool held = !m_sendUnits.empty() && m_sendUnits.front().stage == Stage::Handed;
        // The timer is touched only on a change, so frequent calls from Send do not keep moving
        // the next look away.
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
        // The timer fires once. Unless the flag is cleared here, SettleSends would see no change
        // while sends are still held and would not arm it again.
        m_settleArmed = false;
        SettleSends();
    }

    void StlConnectionImpl::AbandonSends()
    {
        m_thread.Assert();
        // With final set the loop cannot stop early, so no account is left and the poll timer is
        // stopped.
        SettleSends(true);
    }

    // ---- receiving ----

    void StlConnectionImpl::OnConnected()
    {
        m_thread.Assert();
        m_log.Add(m_tagFsmEv, "Transport connected.");
        // Settled here, before the event is posted, so that the owner hears the fate of sends
        // already decided before the session reacts to the transport's report.
        SettleSends();
        AsyncFsmEvent(EvConnectCmd());
    }

    void StlConnectionImpl::OnError(const std::wstring& cause)
    {
        m_thread.Assert();
        m_log.Add(m_tagFsmEv, L"Transport OnError with cause {}", cause);
        SettleSends();
        AsyncFsmEvent(EvErr(DiscCause::dcTranspErr));
    }

    void StlConnectionImpl::OnDataReceived(const Utils::ByteArray& data)
    {
        m_thread.Assert();
        // The transports never deliver an empty buffer; one is ignored.
        if (data.IsEmpty())
        {
            return;
        }
        m_stats.recv.Add(static_cast<int>(data.Size()));
        // Takes at most one packet out of the reassembler. Its event is dispatched, and the owner
        // called, before the next one is looked for, so each packet is judged in the state that
        // its predecessor left.
        bool more = HandleParseResult(m_env->reassembler.ProcessData(data));
        // Packets that arrived in one buffer behind the one handled are not
        // left waiting for the next delivery. A close empties the reassembler.
        while (more && m_env->reassembler.BufferedSize() > 0)
        {
            more = HandleParseResult(m_env->reassembler.ProcessBuffered());
        }
    }

    // Returns true when a packet was handled, even one that the checks refused, and the caller may
    // then look for another. False ends the loop: the bytes were bad or do not make up a packet
    // yet.
    bool StlConnectionImpl::HandleParseResult(StlPacketSerializer::ParseResult res)
    {
        if (State() == St::stConnected && res.dropped > 0)
        {
            // The close request is sent while the session still exists. The error event that
            // follows closes it and stops the timers, so no answer to the request is awaited.
            BeginDiscFlow();
            DispatchNow(EvErr(DiscCause::dcBadPacket));
            return false;
        }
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

    void StlConnectionImpl::RestartFragmentTimer()
    {
        m_fragmentTimer.Start([this] { FragmentationTimeout(); }, *m_param.fragmentTimeoutMs);
    }

    void StlConnectionImpl::FragmentationTimeout()
    {
        m_thread.Assert();
        if (State() == St::stConnected)
        {
            BeginDiscFlow();
            DispatchNow(EvErr(DiscCause::dcPacketRecvTimeout));
            return;
        }
        // No session to end: only the partial packet goes, so that the next
        // packet (a client's connect retry, an answer) is read as it comes.
        if (m_env->reassembler.BufferedSize() > 0)
        {
            m_log.Add(m_tagFsmWarning, "Incomplete packet dropped in state {}: {} bytes", StateName(),
                      m_env->reassembler.BufferedSize());
            m_env->reassembler.Reset();
        }
    }

    void StlConnectionImpl::ProcessPacket(const StlPacket& packet)
    {
        if (m_log.Active(m_tagPacket.Level()))
        {
            m_log.Add(m_tagPacket, "Rx: {}", packet.ToLogString());
        }
        // The previous session is asked first, because VerifyPacket would refuse its late packets
        // for their session id. VerifyPacket may itself close the session, but it then returns
        // false, so m_currSession is valid below.
        if (TakeFromPreviousSession(packet) || !VerifyPacket(packet))
        {
            return;
        }
        // Raised before the event, which may close the session and keep it as the previous one;
        // its number must then already point to the packet expected next.
        ++m_currSession->rxPacketNum;
        // A client that asks again to connect is not in the session yet.
        if (packet.m_cmd != StlCmd::cmdConnect)
        {
            ++m_rxCount;
            m_lastRx = Clock::now();
        }
        // Done before the event, so that a wait which the event starts is not stopped by the
        // packet that caused it.
        m_env->ResetRspTimer(packet.m_cmd);
        Packet2Event(packet);
    }

    // Decides whether a packet belongs to the current session and is the next in order. The first
    // packet of a session sets up the peer's identity instead of being compared with it. Several
    // refusals also dispatch dcWrongHeader, which ends the session before this returns.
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
            // The session is made before the packet is checked. If the source id turns out to be
            // 0, the error event removes it again.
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
            // A connect request with another id shows that the client has begun anew, so the old
            // session is closed. This request goes unanswered; the client's next attempt finds the
            // server in stInitialSrv.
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

    bool StlConnectionImpl::TakeFromPreviousSession(const StlPacket& packet)
    {
        // Only an unbroken continuation is taken. If number 7 is expected, a ping 7 is used up
        // silently and data 8 is delivered, but data 10 does not match and goes on to
        // VerifyPacket.
        if (!m_prevSession || packet.m_sessionId != m_prevSession->id || packet.m_srcId != m_prevSession->peerSrcId ||
            packet.m_packetNum != m_prevSession->rxPacketNum)
        {
            return false;
        }
        // Connect and connected packets start a session and so are left to VerifyPacket, as is a
        // packet whose id the current session also uses.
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

    void StlConnectionImpl::CreateCurrSession()
    {
        ++m_stats.sessions;
        m_currSession = std::make_unique<Session>();
        // The session counter of the statistics doubles as the ordinal, so it rises with each
        // session and does not repeat a value within this connection as long as it does not wrap.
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
        // The client's number is taken as it comes, because earlier requests may have been lost.
        // If the one that arrives carries number 2, ProcessPacket raises the count and 3 is
        // expected next.
        m_currSession->rxPacketNum = packet.m_packetNum;
        return true;
    }

    bool StlConnectionImpl::CliPrcInitialPacket(const StlPacket& packet)
    {
        // The server's answer is the first packet of its side of the session, hence number 0. Both
        // ids must be set, since a peer id of 0 stands for an unknown peer in CloseSessionImpl.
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

    // Dispatches synchronously: when this returns, the action has run and may have closed the
    // session, so ProcessPacket does nothing with the session after it.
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
