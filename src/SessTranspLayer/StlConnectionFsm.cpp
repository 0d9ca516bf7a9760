// StlConnectionImpl, its making and its state machine: the client's and the
// server's transition tables, the events (dispatched now or posted), the
// actions, the transport's connection reports, the close of a session and
// the owner's Connected notice.
#include "SessTranspLayer/StlConnectionImpl.h"

#include "SessTranspLayer/IdGen.h"
#include "Utils/StringUtils.h"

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
    }

    std::wstring StlConnectionImpl::EvErr::ToLogString() const
    {
        return L"EvErr cause: " + Wide(cause.ToString());
    }

    // ---- making ----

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
          m_fragmentTimer(getMsgThread())
    {
        ESS_ASSERT(param.unsentBound.items > 0 && param.unsentBound.bytes > 0);
        m_transport.SetUser(*this);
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
        // Unchecked: what is left may be read from another thread.
        const Utils::QueueBounds left = m_unsent.LeftAtDestruction();
        if (left.items > 0)
        {
            m_log.Add(*ZevLogV2::g_warning, "Unsent packets dropped: {}, {} bytes", left.items, left.bytes);
        }
    }

    // ---- the transition tables ----

    void StlConnectionImpl::AddClientRows()
    {
        using Utils::FsmSpecState;
        m_fsm.Add<EvConnectCmd>(St::stInitialCli, St::stWaitConnected, [this](const EvConnectCmd&) { StartCliSession(); });
        m_fsm.Add<EvWaitTranspCmd>(St::stInitialCli, St::stWaitTranspCli, [](const EvBase&) {});
        m_fsm.Add<EvConnectCmd>(St::stWaitTranspCli, St::stWaitConnected, [this](const EvConnectCmd&) { StartCliSession(); });
        m_fsm.Add<EvConnected>(St::stWaitConnected, St::stConnected, [this](const EvConnected&) { CliConnected(); });
        m_fsm.Add<EvPong>(St::stConnected, FsmSpecState::_SameState_, [](const EvBase&) {});
        m_fsm.Add<EvDiscUserCmd>(St::stConnected, St::stWaitDisc, [this](const EvDiscUserCmd&) { BeginDiscFlow(); });
        m_fsm.Add<EvDiscPackCmd>(St::stConnected, St::stInitialCli, [this](const EvDiscPackCmd&) { DiscByRemote(); });
        m_fsm.Add<EvRxData>(St::stConnected, FsmSpecState::_SameState_, [this](const EvRxData& ev) { ProcessRxData(ev); });
        AddRxDataWhileClosingRow();
        m_fsm.Add<EvDisconected>(St::stWaitDisc, St::stInitialCli, [this](const EvDisconected&) { CorrectCloseSession(); });
        m_fsm.Add<EvErr>(FsmSpecState::_AnyState_, FsmSpecState::_DynamicState_,
                         [this](const EvErr& ev) { CliRestartOrRetrySession(ev); });
    }

    void StlConnectionImpl::AddServerRows()
    {
        using Utils::FsmSpecState;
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
    //
    // The engine refuses a dispatch nested in an action, so an event that
    // arises inside an action is posted to this thread (AsyncFsmEvent). The
    // direct sources (Connect, Disconnect, the receive path, the timers) run
    // outside any action; that is why the transport must never deliver data
    // inside its own Send.

    std::string StlConnectionImpl::StateName() const
    {
        return StateText(State());
    }

    void StlConnectionImpl::DispatchNow(const EvBase& ev)
    {
        LogEvent(ev);
        m_fsm.DoEvent(ev);
    }

    void StlConnectionImpl::OnPostedEvent(const EvBase& ev)
    {
        m_thread.Assert();
        DispatchNow(ev);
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

    // ---- the transport's connection reports ----

    void StlConnectionImpl::OnConnected()
    {
        m_thread.Assert();
        m_log.Add(m_tagFsmEv, "Transport connected.");
        AsyncFsmEvent(EvConnectCmd());
    }

    void StlConnectionImpl::OnError(const std::wstring& cause)
    {
        m_thread.Assert();
        m_log.Add(m_tagFsmEv, L"Transport OnError with cause {}", cause);
        AsyncFsmEvent(EvErr(DiscCause::dcTranspErr));
    }

    // ---- actions ----

    void StlConnectionImpl::StartCliSession()
    {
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
        if (ev.cause == DiscCause::dcTranspErr)
        {
            AsyncFsmEvent(EvWaitTranspCmd());
        }
        else
        {
            AsyncFsmEvent(EvConnectCmd());
        }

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

    // A closed session whose peer was known stays as the previous one: the
    // peer may have gone on sending in it (a late answer ended it here only),
    // and what continues its order is still delivered (StlConnectionReceive.cpp).
    // For the same reason a packet cut in two by the close is completed: the
    // reassembler is emptied only when the received stream itself failed.
    // Control packets still waiting go on (the peer takes late packets of
    // the session it knew); data still waiting is dropped and reported lost,
    // so that no data of a session reaches the peer after it ended unless it
    // was on its way.
    void StlConnectionImpl::CloseSessionImpl(DiscCause cause)
    {
        m_log.Add(*ZevLogV2::g_info, L"Close session: {}", Wide(cause.ToString()));
        m_env->StopTimers();
        if (StreamFailed(cause))
        {
            m_env->reassembler.Reset();
        }
        if (m_currSession && m_currSession->peerSrcId != 0)
        {
            m_prevSession = std::move(m_currSession);
        }
        m_currSession.reset();
        DropUnsentData("its session closed");
        m_owner.Disconnected(cause, m_srcId);
    }

    // The notice is posted, and the session may have closed meanwhile (on a
    // transport error queued before it, or on a bad packet behind the one
    // that brought the session up, in the same delivery): the owner hears
    // Connected only for a session that is up when the notice runs.
    void StlConnectionImpl::AsyncNotifyConnected()
    {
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
}
