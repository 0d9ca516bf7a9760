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
// Lives on the manager's message thread, with its owner and the
// transport's owner side; the transport outlives it. Delays are functors
// posted to that thread and are dropped with the leg.

#include "OrvaneVdi/Common/IWsLegEvents.h"
#include "OrvaneVdi/Common/IWsTransp.h"
#include "OrvaneVdi/Ws2VirtCh/WtvProtocol.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogTagV2.h"
#include "iCore/MsgObject.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>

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
            if (!m_proto)
            {
                m_log.Add(*ZevLogV2::g_warning, "Send is ignored, protocol is null");
                return;
            }
            m_proto->Send(message);
        }

    private:
        using Clock = std::chrono::steady_clock;

        void OnTranspEv(const IWsTransp::Event& event);
        void OnConnectionState(bool connected);
        void TranspPoll();
        void NotifyStateChanged(IWsLegEvents::State state, const std::wstring& text);
        void ParseData(const std::wstring& text);
        void RecvMsg(const Ws2VirtCh::Message& message);
        void ProcessRxQueue();
        void TranspSend(const std::wstring& text);
        void DoDelayed(const std::function<void()>& fn, int delayMs);

        ZevLogV2::Log m_log;
        IWsLegEvents& m_events;
        IWsTransp& m_transp;
        std::unique_ptr<Ws2VirtCh::Protocol> m_proto;
        Utils::NotificationHandle m_subscription;
        bool m_protoErrReported = false;
        int m_rxDelayMs;
        Clock::time_point m_lastRx;
        std::deque<Ws2VirtCh::Message> m_rxQueue;
    };
}
