#pragma once
// SessTranspLayer::StlConnectionImpl: the session connection behind the
// StlConnection facade, one end (client or server) of the session protocol
// over a packet transport (StlInterfaces.h).
//
// Ownership: the facade owns it; the owner (IStl2Owner) and the transport
// outlive it. Destroying it sends nothing and calls nobody.
//
// Thread: it lives on the message thread current at its construction. The
// facade's calls, the transport's callbacks, its posted notices and its
// timers all run there, and each of them checks it: a call on any other
// thread is the fatal assert "Current()". There is no lock. On a relaxed
// message thread it may be destroyed from another thread.
//
// Flow, one concept per file:
//  - StlConnectionFsm.cpp: its making and the state machine, two transition
//    tables on Utils::Fsm (a client's and a server's; a connection adds one
//    of them), their events and actions, the session's open and close;
//  - StlConnectionTimers.cpp: the wait for each answer, the client's ping,
//    the server's ping watchdog and the fragment timer, each to a deadline
//    on the monotonic clock;
//  - StlConnectionSend.cpp: packets to the transport, whole and in order,
//    held (bounded by StlConnectionParam::unsentBound) while it has no room,
//    and the account of every Send (IStl2Owner::SendDone);
//  - StlConnectionReceive.cpp: the transport's bytes reassembled into
//    packets, checked against the session and turned into the tables'
//    events; late data of the session closed last is still delivered.

#include "SessTranspLayer/DeadlineTimer.h"
#include "SessTranspLayer/StlInterfaces.h"
#include "SessTranspLayer/StlPacketSerializer.h"
#include "SessTranspLayer/StlStats.h"
#include "Utils/BoundedQueue.h"
#include "Utils/Fsm.h"
#include "Utils/ThreadContextChecker.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgTimerEx.h"

#include <deque>
#include <map>
#include <memory>
#include <string>

namespace SessTranspLayer
{
    class StlConnectionImpl : private IStlTransport2Owner, public iCore::MsgObject
    {
    public:
        class St : public Utils::ComparableT<St>, public ZevMeta::SmartEnum
        {
        public:
            enum EnumType
            {
                stInitialCli = 0,     // client without a session
                stInitialSrv = 1,     // server waiting for a cmdConnect
                stWaitConnected = 2,  // client sent cmdConnect, waits for cmdConnected
                stConnected = 3,      // session up
                stWaitDisc = 4,       // this end sent cmdDisc, waits for cmdDisconnected
                stWaitTranspCli = 5,  // client waits for its transport
            };

            static const ZevMeta::EnumRawInfo& RawInfo()
            {
                static constexpr const char* g_names[] = {"stInitialCli", "stInitialSrv", "stWaitConnected",
                                                          "stConnected",  "stWaitDisc",   "stWaitTranspCli"};
                static constexpr ZevMeta::EnumValueInt g_values[] = {0, 1, 2, 3, 4, 5};
                static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 6};
                return g_info;
            }

            ZEV_SMART_ENUM(St)
        };

        struct EvBase : Utils::FsmBaseEvent
        {
        };
        struct EvConnectCmd : EvBase
        {
        };
        struct EvWaitTranspCmd : EvBase
        {
        };
        struct EvDiscUserCmd : EvBase
        {
        };
        struct EvConnectPackCmd : EvBase
        {
        };
        struct EvConnected : EvBase
        {
        };
        struct EvDiscPackCmd : EvBase
        {
        };
        struct EvDisconected : EvBase
        {
        };
        struct EvPing : EvBase
        {
        };
        struct EvPong : EvBase
        {
        };
        struct EvRxData : EvBase
        {
            explicit EvRxData(const Utils::ByteArray& d) : data(d) {}
            Utils::ByteArray data;  // shares the packet's block
        };
        struct EvErr : EvBase
        {
            explicit EvErr(DiscCause c) : cause(c) {}
            // "EvErr cause: <name>"
            std::wstring ToLogString() const override;
            DiscCause cause;
        };

        // A client posts its first step (connect, or wait for the transport)
        // to its thread. The param's unsentBound is not zero.
        StlConnectionImpl(const StlConnectionParam& param, ZevLogV2::Log& log, IStl2Owner& owner,
                          IStlTransport& transport);
        ~StlConnectionImpl() override;

        // The facade's calls (StlConnection.h).
        void Connect();
        void Disconnect();
        void Send(const Utils::ByteArray& data);
        bool IsConnected() const;
        bool HasSendRoom() const;
        SrcId GetSrcId() const;
        const StlStats& GetStats() const;
        Utils::ByteArray GetRawPacketToSend(const Utils::ByteArray& data, StlCmd cmd, bool logTx);
        // Before the connection goes: accounts for every Send not reported
        // yet. Only a Send whose every chunk the transport has reported
        // written counts as written; the rest, data waiting here included,
        // is lost, and nothing of it is handed over afterwards.
        void AbandonSends();

    private:
        using Fsm = Utils::Fsm<EvBase, St::EnumType>;

        using Clock = DeadlineTimer::Clock;

        struct Session
        {
            std::int32_t ordinal = 0;  // among the sessions begun (StlStats::sessions)
            std::uint32_t id = 0;
            std::uint16_t txPacketNum = 0;
            std::uint16_t rxPacketNum = 0;
            SrcId peerSrcId = 0;
        };

        // The wait for one answer: its timer and what an expiry checks
        // before it ends the session.
        struct RspWait
        {
            explicit RspWait(iCore::MsgThread& thread) : timer(thread) {}

            void Stop()
            {
                running = false;
                timer.Stop();
            }

            DeadlineTimer timer;
            bool running = false;
            std::uint64_t leftAt = 0;   // the request has left once this many chunks are written
            Clock::time_point handedAt; // when the request was handed over
            bool left = false;          // a check found it written
            std::uint64_t rxCounted = 0; // the peer's packets counted when the deadline was set
        };

        // The timers and the reassembler, kept for the connection's life and
        // reset when a session closes.
        class SessionEnv
        {
        public:
            explicit SessionEnv(iCore::MsgThread& thread);

            // The wait for the answer to `request`, or none when it has no answer.
            RspWait* RspWaitFor(StlCmd request);
            // Stops the timer waiting for `received`, if one does.
            void ResetRspTimer(std::uint16_t received);
            void StopTimers();

            iCore::MsgTimerEx pingTimer;  // the client's ping
            DeadlineTimer watchdog;       // the server's ping watchdog
            StlPacketSerializer reassembler;

        private:
            std::map<int, int> m_rspMap;  // request command -> answering command
            std::map<int, std::unique_ptr<RspWait>> m_rspTimers;  // by answering command
        };

        // One Send, until SendDone has reported it.
        struct SendUnit
        {
            enum class Stage
            {
                Unsent,   // waits here for room
                Handed,   // with the transport, the fate of some chunks unknown
                Written,  // every chunk written
                Lost,     // never to be written
            };
            Stage stage;
            std::uint64_t firstChunk = 0;  // from Handed on: the transport's number of its first chunk
            std::size_t chunks = 0;        // from Handed on: how many
            std::size_t written = 0;       // of them, reported written
        };

        // A serialized packet waiting for room in the transport.
        struct Unsent
        {
            Utils::ByteArray raw;
            StlCmd cmd;
            std::uint32_t sessionId;  // its answer is timed only in that session
        };

        // IStlTransport2Owner: the transport's events.
        void OnConnected() override;
        void OnDataReceived(const Utils::ByteArray& data) override;
        void OnError(const std::wstring& cause) override;
        void OnSendRoom() override;
        void OnChunkFate(std::uint64_t chunk, ChunkFate fate) override;

        // ---- The state machine (StlConnectionFsm.cpp) ----
        bool IsClientMode() const { return m_param.isClient == 1; }
        St::EnumType State() const { return m_fsm.GetState(); }
        std::string StateName() const;
        void AddClientRows();
        void AddServerRows();
        // The row both tables share: data received in stWaitDisc.
        void AddRxDataWhileClosingRow();
        // Logs the event, then dispatches it; only outside actions.
        void DispatchNow(const EvBase& ev);
        // Posts the event to this thread; logged and dispatched when it runs
        // (OnPostedEvent).
        template<class TEvent>
        void AsyncFsmEvent(const TEvent& ev)
        {
            PutFunctor([this, ev] { OnPostedEvent(ev); });
        }
        void OnPostedEvent(const EvBase& ev);
        void LogEvent(const EvBase& ev);
        void FsmNoEvent(const EvBase& ev);
        void FsmChangeState(St::EnumType from, St::EnumType to);
        // Actions.
        void StartCliSession();
        void CliConnected();
        void BeginDiscFlow();
        void DiscByRemote();
        void ProcessRxData(const EvRxData& ev);
        void CorrectCloseSession();
        void CliRestartOrRetrySession(const EvErr& ev);
        void SrvConnected();
        void SrvSendPong_UpdateTimeout();
        void CloseSessionImpl(DiscCause cause);
        // Posts the owner's Connected for the current session (OnConnectedNotice).
        void AsyncNotifyConnected();
        void OnConnectedNotice(std::int32_t sessionOrdinal);

        // ---- The timers (StlConnectionTimers.cpp) ----
        void CliStartPing();
        void OnPingTimer();
        void SrvStartWatchPingRx();
        // The span of the server's ping watchdog: the response time-out and
        // the ping period.
        std::uint32_t WatchSpanMs() const { return m_param.respTimeoutMs + m_param.pingPeriodMs; }
        void OnWatchPingRxExpired();
        // The wait for the answer to a request just handed over.
        void StartRspWait(StlCmd request);
        void ArmRspWait(RspWait& wait);
        bool HasLeft(const RspWait& wait) const;
        void OnRspWaitExpired(RspWait& wait);
        // A restart per buffer only moves its deadline (DeadlineTimer.h).
        void RestartFragmentTimer();
        void FragmentationTimeout();

        // ---- Sending (StlConnectionSend.cpp) ----
        void SendCmd(StlCmd cmd, const Utils::ByteArray& data);
        // Hands the packet over now when nothing waits before it and the
        // transport takes all its chunks; otherwise it waits in order.
        void SegSend2Transport(Unsent packet);
        std::size_t ChunkCount(const Utils::ByteArray& raw) const;
        void HandOver(const Unsent& packet);
        void FlushUnsent();
        // SendRoom, posted (OnRoomNotice), when it is owed and there is room again.
        void OfferRoom();
        void OnRoomNotice();
        // The data packets waiting here are dropped and their Sends lost;
        // `why` completes the warning.
        void DropUnsentData(const char* why);
        // The Send numbered `unit` (counted from the connection's first).
        SendUnit& Unit(std::uint64_t unit) { return m_sendUnits[unit - m_unitsReported]; }
        // Reports the Sends whose fate is known, in order; final: all of
        // them, those still with the transport as lost.
        void SettleSends(bool final = false);

        // ---- Receiving (StlConnectionReceive.cpp) ----
        // False once the result has ended the handling of this delivery.
        bool HandleParseResult(StlPacketSerializer::ParseResult res);
        void ProcessPacket(const StlPacket& packet);
        bool VerifyPacket(const StlPacket& packet);
        // True when the packet continues the previous session; its data
        // then goes to the owner.
        bool TakeFromPreviousSession(const StlPacket& packet);
        bool SrvPrcInitialPacket(const StlPacket& packet);
        bool CliPrcInitialPacket(const StlPacket& packet);
        void Packet2Event(const StlPacket& packet);
        void CreateCurrSession();

        Utils::ThreadContextChecker m_thread{false};  // unchecked at destruction: see the thread above
        StlConnectionParam m_param;
        SrcId m_srcId;
        IStl2Owner& m_owner;
        IStlTransport& m_transport;
        StlStats m_stats;
        ZevLogV2::Log m_log;
        ZevLogV2::Tag m_tagPacket;
        ZevLogV2::Tag m_tagState;
        ZevLogV2::Tag m_tagFsmEv;
        ZevLogV2::Tag m_tagFsmWarning;
        ZevLogV2::Tag m_tagFsmErr;
        Fsm m_fsm;
        std::unique_ptr<Session> m_currSession;
        std::unique_ptr<Session> m_prevSession;  // the last closed one whose peer was known
        std::unique_ptr<SessionEnv> m_env;
        // Packets waiting for the transport's room, bounded by
        // m_param.unsentBound; SendRoom is owed from a Send that leaves it
        // without room until room is back.
        Utils::BoundedQueue<Unsent> m_unsent;
        std::uint64_t m_handedChunks = 0;  // every chunk handed to the transport
        std::uint64_t m_rxCount = 0;       // packets of the current session received
        Clock::time_point m_lastRx;        // when the last of them came
        std::uint64_t m_watchRxCounted = 0; // m_rxCount when the server's watchdog was set
        std::deque<SendUnit> m_sendUnits;  // in the order of the Send calls, from m_unitsReported on
        std::uint64_t m_unitsReported = 0; // Sends SendDone has reported: the number of the first unit
        std::uint64_t m_nextToHand = 0;    // no unit before this number is Unsent; from m_unitsReported on
        // The units with the transport whose fate is open, by the number
        // after their last chunk: a chunk's fate finds its unit here.
        std::map<std::uint64_t, std::uint64_t> m_handedUnits;
        DeadlineTimer m_fragmentTimer;
    };
}
