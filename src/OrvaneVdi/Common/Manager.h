#pragma once
// OrvaneVdi::Common::Manager: the bridge. It owns the WebSocket leg (the
// local application's JSON messages) and the virtual-channel leg (the tunnel
// records to and from the desktop) and moves traffic between them:
//  - a "send" becomes a Data record, unless the transmit filter finds its
//    pattern in the text (then it is dropped with a warning), compressed by
//    the threshold; a "send" the channel cannot take is answered "error";
//  - records wait, in order, while the channel is up but the other side has
//    not reported its application connected (it would drop them), and are
//    sent once it does; when the channel goes, or the other application has
//    not come within the reconnection window (m_orvVdiJsReconnIntervalMs),
//    each such "send" is answered "error";
//  - flow control, so that a burst is held back instead of lost: records
//    also wait, in order, while the channel's transport has no room
//    (VdiLeg::HasSendRoom), and go when it says it has (VchOnSendRoom).
//    While it has no room, or VdiCommon::RoadBounds::c_bridgeTx is reached,
//    the manager stops reading from the local application
//    (WsLeg::PauseRecv), so what it holds for the channel stays within that
//    bound plus one record. While texts for the local application pile up
//    (WsOnBacklog), it stops the channel's receiving (VdiLeg::PauseRecv);
//  - nothing handed to the channel is lost without an answer: over a
//    transport that reports what became of each send (VdiLeg::TracksSends),
//    the manager keeps the id of every record handed down until the
//    transport reports it written to the channel's host, and answers
//    "error" for each one it reports lost (its session or channel ended
//    first). A record written to the host is not confirmed further;
//  - at its destruction, each "send" still waiting, and each record the
//    transport then reports lost, is answered "error";
//  - a Data record becomes a "recv" whose "id_orig" is the record's id;
//  - the local application hears "transport_state" about the channel (a
//    short loss is hidden by a grace window), "response_info" on
//    "request_info", and (desktop side) "status";
//  - the desktop side hears RemoteSideStatus whenever the local application
//    comes or goes;
//  - "request_exit" breaks the manager's message thread; channel loss and
//    fatal errors reach the owner as events.
//
// Made, used and destroyed on one message thread, with both legs and the
// owner sides of both transports; the owner's callbacks run synchronously
// there. Every entry checks it: a call on another thread is fatal. The
// WebSocket-side transport outlives the manager. Posted work (the grace
// window's end, the first connection check) dies with it.

#include "OrvaneVdi/Common/BridgeClock.h"
#include "OrvaneVdi/Common/IVdiLegEvents.h"
#include "OrvaneVdi/Common/IWsLegEvents.h"
#include "OrvaneVdi/Common/IWsTransp.h"
#include "OrvaneVdi/Common/VdiLeg.h"
#include "OrvaneVdi/Common/WsLeg.h"
#include "Utils/BoundedQueue.h"
#include "Utils/ThreadContextChecker.h"
#include "VdiCommon/RoadBounds.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgTimerEx.h"

#include <QRegularExpression>

#include <boost/optional.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace OrvaneVdi::Common
{
    // The virtual-channel transport reported Disconnected.
    struct VdiDisc
    {
    };
    // It reported FatalError.
    struct VdiFatalErr
    {
    };
    using MngEvent = std::variant<VdiDisc, VdiFatalErr>;

    struct MngParams
    {
        bool isServer;                      // false: the plug-in on the user's machine; true: the desktop side
        ZevLogV2::Log& log;                 // the parent node; the manager logs on it directly
        IWsTransp& wsTransp;                // outlives the manager
        CreateVdiTranspFn createTranspFn;
        std::function<void(const std::string&)> textFn;     // short status texts; may be empty
        std::function<void(const MngEvent&)> eventFn;       // may be empty
    };

    class Manager : public iCore::MsgObject, public IWsLegEvents, public IVdiLegEvents
    {
    public:
        explicit Manager(const MngParams& params);
        ~Manager() override;

        Manager(const Manager&) = delete;
        Manager& operator=(const Manager&) = delete;

        // IWsLegEvents
        void WsOnStateChanged(const StateInfo& info) override;
        void WsOnData(const Ws2VirtCh::Message& message) override;

        // IVdiLegEvents
        void VchOnStateChanged(const MediaBridgeControl::MbcTranspState& state) override;
        void VchOnData(const MbProtocol::Packet& packet) override;
        void VchOnSendRoom() override;
        void VchOnSendDone(std::size_t written, std::size_t lost) override;
        void WsOnBacklog(bool backlog) override;

    private:
        void ReactOnWsConnection();
        void SendRemoteWsStatus();
        void SendVdiStatus(const boost::optional<VdiCommon::VdiInfo>& info);
        void SendVdiTransportState(bool onlyIfConnected);
        void UpdateVdiTranspState(bool prevRemoteWsConnected);
        bool VdiIsConnected() const;
        void WsMsgSend(const Ws2VirtCh::MsgSend& message);
        bool SendDataToVCh(const Ws2VirtCh::MsgSend& message);
        // Hands a record to the channel leg; false when it cannot send. A
        // record handed is tracked until the transport accounts for it.
        bool HandDown(const VirtChTunnel::Data& record);
        bool HandDown(const VirtChTunnel::RemoteSideStatus& record);
        // Sends the waiting records while the other application is there and
        // the channel has room, then UpdateFlow.
        void Pump();
        // Pauses or resumes reading from the local application by what
        // waits, and keeps the timer of the records held for the other
        // application.
        void UpdateFlow();
        // Answers "error" for each record held longer than the window.
        void ExpireHeld();
        void FailHeld();
        void AnswerSendFailed(std::int64_t id);
        VirtChTunnel::Data MakeChData(const Ws2VirtCh::MsgSend& message) const;
        Ws2VirtCh::MsgRecv MakeWsData(const VirtChTunnel::Data& record) const;
        std::wstring GetInfo() const;

        // Every entry (the event interfaces, the timer, posted work) checks
        // it first: fatal "Current()" off the manager's thread.
        Utils::ThreadContextChecker m_thread{false};
        const MngParams m_params;
        const bool m_isServer;
        ZevLogV2::Log& m_log;
        std::unique_ptr<WsLeg> m_wsLeg;
        std::unique_ptr<VdiLeg> m_vdiLeg;
        bool m_remoteWsConnected = false;
        int m_zipThreshold;
        boost::optional<QRegularExpression> m_txFilter;
        int m_discDelayMs;
        bool m_discWaiting = false;
        bool m_savedRemoteWsConnected = false;
        const int m_holdMs;

        struct Outgoing
        {
            VirtChTunnel::Data record;
            BridgeClock::Clock::time_point since;
        };
        // Its hold changes are what the WebSocket leg was told last.
        Utils::BoundedQueue<Outgoing> m_txQueue{VdiCommon::RoadBounds::c_bridgeTx};
        // The records handed down and not yet accounted for, in order: a
        // Data record's id, nothing for a status.
        std::deque<std::optional<std::int64_t>> m_handedDown;
        iCore::MsgTimerEx m_holdTimer;
        bool m_holdArmed = false;
    };
}
