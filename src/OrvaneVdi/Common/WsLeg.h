#pragma once
// OrvaneVdi::Common::WsLeg: the bridge manager's side towards the local
// media application. It subscribes to the WebSocket-side transport, keeps
// one Ws2VirtCh::Protocol per client connection (so every connection's
// outgoing ids start at 0), parses each received text into a message, and
// hands messages to its owner at once or spaced by the configured receive
// delay; outgoing texts leave after the configured transmit delay.
//
// The first unreadable text of a connection is answered with one "error"
// message (bad_msg_format); every unreadable text is reported to the owner
// as ProtoErr, and the connection stays open.
//
// Every "send" read from the application and never handed to the owner is
// answered with an "error" that carries its id (AnswerSendFailed), while the
// connection it came from can still carry the answer (the transport then
// writes it, holds it for the next connection, or names the send where it
// cannot: the leg's line says only that the sends were refused), or else
// counted and logged with the ids: those the transport held for a
// connection that goes (IWsTransp::EvUnread), and, at the leg's end, those
// waiting for the receive delay and those the transport still holds
// (IWsTransp::TakeUnread).
//
// Flow control. Outgoing texts wait in one queue, in order, for their
// transmit delay and for the transport's room (IWsTransp::HasSendRoom). While
// texts wait for room, or VdiCommon::RoadBounds::c_wsLegTx is reached (4
// bytes a character), the leg reports a backlog to its owner (WsOnBacklog),
// who then stops taking more from the channel; the report ends once they
// have gone. The leg stops the transport's reading (IWsTransp::PauseRecv)
// while its owner asks for it (PauseRecv), while c_wsLegTx is reached (an
// application that does not read its answers is made to wait), and while
// RoadBounds::c_wsLegRx received messages wait for the receive delay; held
// received messages wait while the owner pauses. So what the leg holds is
// bounded by those numbers plus what arrives after a pause took effect.
//
// Lives on the manager's message thread, with its owner and the
// transport's owner side (every entry checks it: a call on another thread is
// fatal); the transport outlives it. Delays are functors posted to that
// thread and are dropped with the leg. Texts still waiting
// at its destruction are handed to the transport then, in order, without
// their delay and whatever its room: nothing accepted for the application
// is dropped at the leg's end; the answers above go after them.

#include "OrvaneVdi/Common/BridgeClock.h"
#include "OrvaneVdi/Common/IWsLegEvents.h"
#include "OrvaneVdi/Common/IWsTransp.h"
#include "OrvaneVdi/Ws2VirtCh/WtvProtocol.h"
#include "Utils/BoundedQueue.h"
#include "Utils/ThreadContextChecker.h"
#include "VdiCommon/RoadBounds.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogTagV2.h"
#include "iCore/MsgObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvaneVdi::Common
{
    class WsLeg : public iCore::MsgObject
    {
    public:
        WsLeg(ZevLogV2::Log& parent, IWsLegEvents& events, IWsTransp& transp);
        ~WsLeg() override;

        WsLeg(const WsLeg&) = delete;
        WsLeg& operator=(const WsLeg&) = delete;

        // Sends one message through the current connection's protocol, which
        // numbers it; without a connection yet, a warning and nothing sent.
        template<class T>
        void Send(const T& message)
        {
            m_thread.Assert();
            if (!m_proto)
            {
                m_log.Add(*ZevLogV2::g_warning, "Send is ignored, protocol is null");
                return;
            }
            m_proto->Send(message);
        }

        // The owner cannot take more messages now (true), or can again.
        void PauseRecv(bool paused);

        // Answers the application's "send" of that id with an "error": the
        // bridge gives it up.
        void AnswerSendFailed(std::int64_t id);

    private:
        using Clock = BridgeClock::Clock;

        void OnTranspEv(const IWsTransp::Event& event);
        void OnConnectionState(bool connected);
        void TranspPoll();
        void NotifyStateChanged(IWsLegEvents::State state, const std::wstring& text);
        void ParseData(const std::wstring& text);
        void RecvMsg(const Ws2VirtCh::Message& message, std::size_t heldBytes);
        // Answers (`answerable`: the connection they came from still takes
        // texts) or logs each "send" among messages never handed to the
        // owner: `count` of them, the "send"s among them in `sendIds`.
        void GiveUp(std::size_t count, const std::vector<std::int64_t>& sendIds, bool answerable);
        // The ids of the "send"s among texts the transport held.
        std::vector<std::int64_t> SendIds(const std::vector<std::wstring>& texts) const;
        void ProcessRxQueue();
        void TranspSend(std::wstring text);
        // Sends the waiting texts that are due, while the transport has room.
        void Flush();
        // Tells the transport and the owner what the queues now call for.
        void UpdateFlow();

        // Every entry (its calls, the transport's events, posted work)
        // checks it first: fatal "Current()" off the manager's thread.
        Utils::ThreadContextChecker m_thread{false};
        ZevLogV2::Log m_log;
        IWsLegEvents& m_events;
        IWsTransp& m_transp;
        std::unique_ptr<Ws2VirtCh::Protocol> m_proto;
        Utils::NotificationHandle m_subscription;
        bool m_protoErrReported = false;
        int m_rxDelayMs;
        Clock::time_point m_lastRx;
        // Its hold changes are what the transport was told last.
        Utils::BoundedQueue<Ws2VirtCh::Message> m_rxQueue{VdiCommon::RoadBounds::c_wsLegRx};

        struct Outgoing
        {
            std::wstring text;
            Clock::time_point due;
        };
        // Its hold changes are what the owner was told last (the backlog).
        Utils::BoundedQueue<Outgoing> m_txQueue{VdiCommon::RoadBounds::c_wsLegTx};
        bool m_flushPosted = false;
        bool m_ownerPaused = false;
        // Set while answers go straight to the transport, ahead of the queue:
        // their connection goes right after.
        bool m_sendStraight = false;
    };
}
