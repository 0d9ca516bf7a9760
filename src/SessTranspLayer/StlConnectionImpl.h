#pragma once
// SessTranspLayer::StlConnectionImpl: the session connection behind the
// StlConnection facade. Its behaviour is two transition tables on Utils::Fsm
// (a client table and a server table; one connection adds one of them), the
// packet path that turns received bytes into the tables' events, and the
// timers: the response timers, the client's ping, the server's ping watchdog
// and the fragment timer.
//
// Thread: everything runs on the message thread current at construction, the
// facade's calls, the transport's callbacks, posted events and timers, and
// each checks it: a call on another thread is the fatal assert "Current()".
// It may be destroyed on another (a relaxed message thread). There is no lock. Events that arise inside a table's action are posted to that
// thread, because the engine refuses a dispatch nested in an action; the
// direct sources (Connect, Disconnect, the receive path, the timers) run
// outside any action, so the transport must not deliver data inside its Send.
//
// Data survives a session restart. The peer may have sent data in a session
// that this end has closed since (a late answer ended it here, while the
// peer went on): packets of that previous session that continue its order
// are still taken, and their data delivered to the owner, before and after
// the new session is up. A packet cut in two by such a close is completed:
// the reassembler is emptied only when the received stream itself failed
// (dropped bytes, a stalled fragment, a transport error). Likewise, while
// this end waits for the answer to its own close request, the peer's data
// that crossed the request is delivered, before the owner's Disconnected.
//
// A packet cut short never wedges the reader: in every state, a packet left
// incomplete for longer than the fragment time-out is dropped. While a
// session is up that ends the session (the stream failed); in the other
// states only the partial bytes go, so the next packet is read as it comes.
//
// Sending is flow-controlled: the chunks of one packet are handed to the
// transport only when it takes all of them (CanSend), so a full queue never
// leaves part of a packet on the wire. Packets the transport cannot take yet
// wait in order, bounded (StlConnectionParam::unsentBound), and go on OnSendRoom. Control
// packets survive a session close (the peer takes late packets of the
// session it knew) and go with the connection; data packets still waiting
// when their session closes are dropped and reported lost, so that no data
// of a session reaches the peer after it ended unless it was on its way.
//
// Every Send is accounted for, in order (IStl2Owner::SendDone): written once
// the transport's written count (WrittenChunks) passes its last chunk, lost
// when sent without a session, dropped at a close, or not written once the
// transport has an answer for every chunk (UnwrittenChunks 0). The accounts
// are brought up to date at every Send, room, transport report and close,
// and every 50 ms while the transport holds sends not accounted for.
//
// A late answer ends the session only when the peer is to blame. The answer
// is timed from when its request left this end: while the transport still
// holds the request unwritten (behind data a slow channel has not taken),
// the wait is checked again every eighth of the response time-out, and the
// whole time-out runs from the check that finds it gone. A request still
// here after the response time-out and the ping period (the span of the
// server's ping watchdog, after which the peer has ended the session) is
// given up on all the same, so a transport that never writes it cannot keep
// a session that is over on the other side. A request handed while one of
// its kind still waits for its answer leaves that wait as it is: the answer
// to the first is owed. And a peer that is sending is alive: its answer may
// wait behind its own data. A packet of the session received meanwhile
// (other than a client's repeated connect, which is not in the session yet)
// moves the deadline of every answer waited for, and of the server's ping
// watchdog, to a full time-out after that packet. So a peer that stops
// answering is still found, at most an eighth of the time-out later than
// its request left, once nothing comes from it.
//
// Every wait runs to a deadline on the monotonic clock (DeadlineTimer.h):
// when the system clock is set, back or forward, no wait ends early and
// none waits longer than its span.
//
// The owner hears Connected only for a session that is up when the notice
// runs: the notice is posted, and the session may have closed meanwhile (on
// a transport error queued before it, or on a bad packet behind the one
// that brought the session up, in the same delivery).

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

        StlConnectionImpl(const StlConnectionParam& param, ZevLogV2::Log& log, IStl2Owner& owner,
                          IStlTransport& transport);
        ~StlConnectionImpl() override;

        void Connect();
        void Disconnect();
        void Send(const Utils::ByteArray& data);
        bool IsConnected() const;
        bool HasSendRoom() const;
        SrcId GetSrcId() const;
        const StlStats& GetStats() const;
        Utils::ByteArray GetRawPacketToSend(const Utils::ByteArray& data, StlCmd cmd, bool logTx);
        // Before the connection goes: accounts for every Send not reported
        // yet; data the transport holds counts as written (its result may
        // still come), data waiting here as lost.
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
                Unsent,  // waits here for room
                Handed,  // with the transport
                Lost,    // never to be written
            };
            Stage stage;
            std::uint64_t writtenAt;  // Handed: written once WrittenChunks reaches this
        };

        // A serialized packet waiting for room in the transport.
        struct Unsent
        {
            Utils::ByteArray raw;
            StlCmd cmd;
            std::uint32_t sessionId;  // its answer is timed only in that session
        };

        // IStlTransport2Owner
        void OnConnected() override;
        void OnDataReceived(const Utils::ByteArray& data) override;
        void OnError(const std::wstring& cause) override;
        void OnSendRoom() override;

        bool IsClientMode() const { return m_param.isClient == 1; }
        St::EnumType State() const { return m_fsm.GetState(); }
        void AddClientRows();
        void AddServerRows();
        // The row both tables share: data received in stWaitDisc.
        void AddRxDataWhileClosingRow();

        // Logs the event, then dispatches it; only outside actions.
        void DispatchNow(const EvBase& ev);
        // Posts the event to this thread; logged and dispatched when it runs.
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
        void CliStartPing();
        void SrvStartWatchPingRx();
        // The span of the server's ping watchdog: the response time-out and
        // the ping period.
        std::uint32_t WatchSpanMs() const { return m_param.respTimeoutMs + m_param.pingPeriodMs; }
        void OnWatchPingRxExpired();
        void AsyncNotifyConnected();
        void OnConnectedNotice(std::int32_t sessionOrdinal);
        void OnPingTimer();
        void OnRoomNotice();
        void OnSettleTimer();

        // The packet path.
        void SendCmd(StlCmd cmd, const Utils::ByteArray& data);
        // Hands the packet over now when nothing waits before it and the
        // transport takes all its chunks; otherwise it waits in order.
        void SegSend2Transport(Unsent packet);
        std::size_t ChunkCount(const Utils::ByteArray& raw) const;
        void HandOver(const Unsent& packet);
        // Answer timing (the header's note).
        void StartRspWait(StlCmd request);
        void ArmRspWait(RspWait& wait);
        bool HasLeft(const RspWait& wait) const;
        void OnRspWaitExpired(RspWait& wait);
        void FlushUnsent();
        // SendRoom, posted, when it is owed and there is room again.
        void OfferRoom();
        // The data packets waiting here are dropped and their Sends lost.
        void DropUnsentData();
        // Reports the Sends whose fate is known (final: all of them).
        void SettleSends(bool final = false);
        // False once the result has ended the handling of this delivery.
        bool HandleParseResult(StlPacketSerializer::ParseResult res);
        // The fragment timer: a restart per buffer only moves its deadline
        // (DeadlineTimer.h).
        void RestartFragmentTimer();
        void FragmentationTimeout();
        void ProcessPacket(const StlPacket& packet);
        bool VerifyPacket(const StlPacket& packet);
        // True when the packet continues the previous session; its data
        // then goes to the owner.
        bool TakeFromPreviousSession(const StlPacket& packet);
        bool SrvPrcInitialPacket(const StlPacket& packet);
        bool CliPrcInitialPacket(const StlPacket& packet);
        void Packet2Event(const StlPacket& packet);
        void CreateCurrSession();

        std::string StateName() const;

        Utils::ThreadContextChecker m_thread{false};  // unchecked at destruction (relaxed threads)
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
        // Packets waiting for the transport's room; SendRoom is owed from a
        // Send that leaves it without room until room is back.
        Utils::BoundedQueue<Unsent> m_unsent;  // {m_param.unsentBound}
        std::uint64_t m_handedChunks = 0;  // every chunk handed to the transport
        std::uint64_t m_rxCount = 0;       // packets of the current session received
        Clock::time_point m_lastRx;        // when the last of them came
        std::uint64_t m_watchRxCounted = 0; // m_rxCount when the server's watchdog was set
        std::deque<SendUnit> m_sendUnits;  // in the order of the Send calls
        std::size_t m_nextToHand = 0;      // index of the first Unsent unit, or the size
        std::uint64_t m_chunkMark = 0;     // WrittenChunks once every chunk handed is written
        iCore::MsgTimerEx m_settleTimer;   // runs while the transport holds sends not accounted for
        bool m_settleArmed = false;
        DeadlineTimer m_fragmentTimer;
    };
}
