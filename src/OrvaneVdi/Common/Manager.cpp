/*
 * Relays messages between the local application's WebSocket leg and the virtual-channel leg, and
 * tells each side about the other's connection. A text from the application passes the filter,
 * becomes a record and waits in m_txQueue until the remote application is connected and the
 * channel has room; Pump() then hands it down. Data from the channel goes straight to the
 * WebSocket leg. A send that waits too long, is refused by the channel leg or is lost with its
 * session is answered as failed. The handlers share m_remoteWsConnected and the queues without
 * locks, so they must run on the owning message thread.
 */
#include "OrvaneVdi/Common/Manager.h"

#include "AppUtils/AppDebugMode.h"
#include "AppUtils/VdiOsPlatformInfo.h"
#include "OrvaneVdi/Common/CfgDelay.h"
#include "OrvaneVdi/Common/CfgParams.h"
#include "OrvaneVdi/Common/TunnelText.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgThreadRegistry.h"

#include <QString>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <algorithm>

namespace OrvaneVdi::Common
{
    namespace
    {
        // Replaces a configured delay above the timer maximum. CfgParams has the same default, so
        // keep the two equal.
        constexpr int c_defaultDiscDelayMs = 1200;

        // What a waiting record holds in memory: a compressed text's block
        // is larger than the stream in it.
        std::size_t RecordHeldSize(const VirtChTunnel::Data& record)
        {
            return record.m_strData.size() + record.m_binData.Capacity();
        }

        using BridgeClock::Clock;
        using BridgeClock::MsSince;

        // The packet's short description for the log.
        std::string ShortInfo(const MbProtocol::Packet& packet)
        {
            return MbProtocol::Packet::ToString(packet.Header(), packet.Payload(),
                                                MbProtocol::FormatTypeid(packet.CommandType()), false, false);
        }
    }

    // Must run on the message thread that will own the bridge, with the configuration already
    // filled, because these options are read once, here. Both delay checks log through m_log, so
    // that member has to be initialised before m_discDelayMs and m_holdMs.
    Manager::Manager(const MngParams& params)
        : m_params(params),
          m_isServer(params.isServer),
          m_log(params.log),
          m_zipThreshold(g_cfg->m_orvVdiVChZipSizeThreshold),
          m_discDelayMs(CfgDelayMs(m_log, "OrvVdiDiscDelayMs", g_cfg->m_orvVdiDiscDelayMs, c_defaultDiscDelayMs)),
          m_holdMs(CfgReconnIntervalMs(m_log)),
          m_holdTimer(iCore::CurrentMsgThread())
    {
        const std::string& pattern = g_cfg->m_orvVdiTxDataFilter;
        if (!pattern.empty())
        {
            QRegularExpression filter(QString::fromLatin1(pattern.data(), int(pattern.size())));
            if (filter.isValid())
            {
                m_txFilter = filter;
                m_log.Add(*ZevLogV2::g_warning, "TX filter '{}'", pattern);
            }
            else
            {
                // A pattern that does not compile must not end the host: the
                // bridge runs without a filter.
                m_log.Add(*ZevLogV2::g_error, "TX filter '{}' is not a valid expression ({}), no filter used",
                          pattern, filter.errorString().toStdString());
            }
        }

        m_vdiLeg = std::make_unique<VdiLeg>(m_isServer, m_log, *this, m_params.createTranspFn);
        m_wsLeg = std::make_unique<WsLeg>(m_log, *this, m_params.wsTransp);
        // The application may have connected before the WebSocket leg was there to hear of it, so
        // the state is checked once more from a message of its own, after construction.
        PutFunctor([this] { ReactOnWsConnection(); });

        if (AppUtils::AppDebugMode())
        {
            const VdiOs::PlatformInfo info = VdiOs::GetPlatformInfo();
            m_log.Add(*ZevLogV2::g_info, L"Platform info: {}",
                      fmt::format(L"VendorDeviceModel '{}', PlatformOsName '{}', PlatformArch '{}', PlatformOsFull '{}'",
                                  info.VendorDeviceModel, info.PlatformOsName, info.PlatformArch,
                                  info.PlatformOsFull));
        }
    }

    // The order matters: GetInfo() and AbandonSends() need the channel leg, and the failure
    // answers need the WebSocket leg. Both legs were given *this as their listener; resetting them
    // here destroys them while the manager's other members still exist.
    Manager::~Manager()
    {
        m_log.Add(*ZevLogV2::g_info, GetInfo().c_str());
        // What the channel's transport has not written yet is answered too.
        m_vdiLeg->AbandonSends();
        if (!m_txQueue.Empty()) m_log.Add(*ZevLogV2::g_warning, "Sends dropped unsent: {}", m_txQueue.Size());
        // The local application is still there to hear it.
        FailHeld();
        m_txFilter.reset();
        m_vdiLeg.reset();
        m_wsLeg.reset();
    }

    bool Manager::VdiIsConnected() const
    {
        return m_vdiLeg->TranspConnected();
    }

    // Clearing m_discWaiting first turns a delayed report still on its way into a no-op, because
    // its functor tests that flag.
    void Manager::SendVdiTransportState(bool onlyIfConnected)
    {
        m_discWaiting = false;
        const bool connected = VdiIsConnected();
        if (!connected && onlyIfConnected) return;
        m_wsLeg->Send(Ws2VirtCh::MsgTranspState(connected, m_remoteWsConnected, false));
    }

    // Hides short channel losses from the application. With a delay of 1200 ms, a channel lost at
    // 0 ms and back at 800 ms gives an interim report, then a connected one; the functor at 1200
    // ms finds m_discWaiting false and sends nothing. If the channel is still down by then, the
    // functor reports it. A delay of zero or less reports a loss at once.
    void Manager::UpdateVdiTranspState(bool prevRemoteWsConnected)
    {
        if (m_discDelayMs > 0 && !VdiIsConnected() && !m_discWaiting)
        {
            m_discWaiting = true;
            m_savedRemoteWsConnected = prevRemoteWsConnected;
            if (m_params.wsTransp.Connected())
            {
                // The interim report still says connected, with the remote state from before the
                // loss; in this class only this report passes true as the last argument.
                m_wsLeg->Send(Ws2VirtCh::MsgTranspState(true, prevRemoteWsConnected, true));
            }
            PutFunctor(
                [this] {
                    if (m_discWaiting) SendVdiTransportState(false);
                },
                m_discDelayMs, false);
            return;
        }
        // The loss cleared m_remoteWsConnected. A channel that is back within the delay gets the
        // saved value again, without waiting for the far side's next status.
        if (m_discWaiting && VdiIsConnected()) m_remoteWsConnected = m_savedRemoteWsConnected;
        SendVdiTransportState(false);
    }

    void Manager::VchOnStateChanged(const MediaBridgeControl::MbcTranspState& state)
    {
        m_thread.Assert();
        m_log.Add(*ZevLogV2::g_info, L"VchState: {}", state.ToString());
        // Read before the loss branch below clears it; UpdateVdiTranspState() saves this value for
        // a channel that returns in time.
        const bool prev = m_remoteWsConnected;
        if (m_params.eventFn)
        {
            if (state.state == MediaBridgeControl::TranspState::FatalError) m_params.eventFn(VdiFatalErr());
            if (state.state == MediaBridgeControl::TranspState::Disconnected) m_params.eventFn(VdiDisc());
        }
        const bool connected = VdiIsConnected();
        if (m_params.textFn) m_params.textFn(fmt::format("VDI connected: {}", connected ? "true" : "false"));
        if (connected)
        {
            if (m_params.wsTransp.Connected()) SendRemoteWsStatus();
        }
        else
        {
            // The remote application cannot be reached without the channel. The queue is emptied
            // before UpdateFlow() runs, which then finds nothing held and stops the hold timer.
            m_remoteWsConnected = false;
            FailHeld();
        }
        UpdateFlow();
        UpdateVdiTranspState(prev);
    }

    void Manager::VchOnData(const MbProtocol::Packet& packet)
    {
        m_thread.Assert();
        m_log.Add(*ZevLogV2::g_info, "VchPack: {}", ShortInfo(packet));
        if (const auto data = packet.As<VirtChTunnel::Data>())
        {
            // Channel data is not queued here for an absent application. Connected() is also true
            // while a reconnection window stands in for the connection, so data arriving then
            // still goes to the leg.
            if (!m_params.wsTransp.Connected())
            {
                m_log.Add(*ZevLogV2::g_warning, "Data is dropped, WebSocket is not connected");
                return;
            }
            m_wsLeg->Send(MakeWsData(*data));
            return;
        }
        if (const auto status = packet.As<VirtChTunnel::RemoteSideStatus>())
        {
            // Pump() serves both values: true releases the waiting sends as far as there is room,
            // false leaves them queued and lets UpdateFlow() start their hold timer.
            m_remoteWsConnected = status->m_connected;
            Pump();
            SendVdiTransportState(false);
            return;
        }
        m_log.Add(*ZevLogV2::g_warning, "Unknown packet: {}", ShortInfo(packet));
    }

    Ws2VirtCh::MsgRecv Manager::MakeWsData(const VirtChTunnel::Data& record) const
    {
        // A record with both fields empty counts as not compressed, so an empty text logs no
        // decompression.
        const bool compressed = record.m_strData.empty() && !record.m_binData.IsEmpty();
        const Clock::time_point start = Clock::now();
        const std::string utf8 = VirtChTunnel::DataText(record);
        if (compressed)
        {
            m_log.Add(*ZevLogV2::g_info, "decompression {} -> {} in {} ms", record.m_binData.Size(), utf8.size(),
                      MsSince(start));
        }
        return Ws2VirtCh::MsgRecv(record.m_id, Utils::Utf8ToWstring(utf8));
    }

    void Manager::WsOnStateChanged(const StateInfo& info)
    {
        m_thread.Assert();
        m_log.Add(*ZevLogV2::g_info, L"WsState: {}", info.ToString());
        if (m_params.textFn) m_params.textFn("WebSocket state: " + info.state.ToString());
        switch (info.state.CastToInt())
        {
        case State::Connected:
            ReactOnWsConnection();
            SendRemoteWsStatus();
            break;
        case State::Disconnected:
            // The status carries what Connected() says, not this event: during a reconnection
            // window the far side may still be told that the application is connected.
            SendRemoteWsStatus();
            break;
        default:
            m_log.Add(*ZevLogV2::g_warning, L"WS protocol error: {}", info.text);
            break;
        }
    }

    // Runs from the constructor's posted functor and on each Connected event. A channel that is
    // down is not reported from here.
    void Manager::ReactOnWsConnection()
    {
        m_thread.Assert();
        if (!m_params.wsTransp.Connected()) return;
        if (m_isServer) SendVdiStatus(m_vdiLeg->GetVdiInfo());
        SendVdiTransportState(true);
    }

    // Status records bypass m_txQueue and do not wait for room, so they can overtake sends still
    // queued there. UpdateFlow() follows because the record may have used up the channel's room.
    void Manager::SendRemoteWsStatus()
    {
        if (!VdiIsConnected()) return;
        VirtChTunnel::RemoteSideStatus status;
        status.m_connected = m_params.wsTransp.Connected();
        HandDown(status);
        UpdateFlow();
    }

    // Only VMware gives a positive status; another kind, or no VDI information, is sent as false
    // with an empty text. The caller must check m_isServer first.
    void Manager::SendVdiStatus(const boost::optional<VdiCommon::VdiInfo>& info)
    {
        ESS_ASSERT(m_isServer);
        if (info && info->kind == ZandorAppSetup::VdiMode::VMware)
        {
            m_wsLeg->Send(Ws2VirtCh::MsgStatus(true, info->extra, info->msRdp));
            return;
        }
        m_wsLeg->Send(Ws2VirtCh::MsgStatus(false, std::wstring(), false));
    }

    void Manager::WsOnData(const Ws2VirtCh::Message& message)
    {
        m_thread.Assert();
        m_log.Add(*ZevLogV2::g_info, "WsData: {}", message.Info());
        ESS_ASSERT(m_wsLeg);
        if (message.As<Ws2VirtCh::MsgRequestExit>())
        {
            m_log.Add(*ZevLogV2::g_info, "request MsgThread exit");
            getMsgThread().Break();
            return;
        }
        if (const auto send = message.As<Ws2VirtCh::MsgSend>())
        {
            WsMsgSend(*send);
            return;
        }
        if (message.As<Ws2VirtCh::MsgRequestInfo>())
        {
            // Unlike MsgStatus, this reply goes out on the server and the client side and for any
            // VDI kind; missing information gives an empty text.
            const boost::optional<VdiCommon::VdiInfo>& vdi = m_vdiLeg->GetVdiInfo();
            m_wsLeg->Send(Ws2VirtCh::MsgResponseInfo(vdi ? vdi->extra : std::wstring(), VdiOs::GetPlatformInfo()));
            return;
        }
        m_log.Add(*ZevLogV2::g_warning, "unknown WS message: {}", message.Info());
    }

    void Manager::WsMsgSend(const Ws2VirtCh::MsgSend& message)
    {
        if (m_txFilter)
        {
            const QString text = QString::fromStdWString(message.m_data);
            // The expression need not cover the whole text: a match anywhere in it drops the send.
            if (m_txFilter->match(text).hasMatch())
            {
                m_log.Add(*ZevLogV2::g_warning, "TX filer drop data, len {}", text.size());
                return;
            }
        }
        // The channel is down (nothing waits then: its loss failed them).
        if (!VdiIsConnected())
        {
            if (!SendDataToVCh(message)) AnswerSendFailed(message.m_id);
            return;
        }
        // A hold time below 1 ms means no holding, so the send is refused instead of queued.
        if (!m_remoteWsConnected && m_holdMs < 1)
        {
            m_log.Add(*ZevLogV2::g_warning, "Send {} refused, the remote application is not connected", message.m_id);
            AnswerSendFailed(message.m_id);
            return;
        }
        VirtChTunnel::Data record = MakeChData(message);
        // The size is taken before the record is moved into the queue; afterwards its contents may
        // be gone.
        const std::size_t held = RecordHeldSize(record);
        m_txQueue.Push({std::move(record), Clock::now()}, held);
        if (!m_remoteWsConnected)
        {
            m_log.Add(*ZevLogV2::g_info, "Send {} held until the remote application connects", message.m_id);
        }
        // Even with room at hand a send goes through the queue, so that it cannot overtake an
        // older one.
        Pump();
    }

    void Manager::AnswerSendFailed(std::int64_t id)
    {
        m_wsLeg->AnswerSendFailed(id);
    }

    // Hands down waiting records, oldest first. Both conditions are tested again for each record,
    // because the one before may have used up the room. A record the leg refuses is answered as
    // failed and not tried again.
    void Manager::Pump()
    {
        m_txQueue.PopWhile([this](const Outgoing&) { return m_remoteWsConnected && m_vdiLeg->HasSendRoom(); },
                           [this](const Outgoing& out) {
                               if (!HandDown(out.record)) AnswerSendFailed(out.record.m_id);
                           });
        UpdateFlow();
    }

    // Call this after a change of the queue, the channel's room or the remote state. Reading from
    // the application is paused or resumed only when HoldChange() returns a value; an empty result
    // leaves it as it is.
    void Manager::UpdateFlow()
    {
        // Without a channel a "send" is answered at once: no room to wait for.
        const bool noRoom = VdiIsConnected() && !m_vdiLeg->HasSendRoom();
        if (const std::optional<bool> hold = m_txQueue.HoldChange(noRoom)) m_wsLeg->PauseRecv(*hold);
        const bool holding = !m_txQueue.Empty() && !m_remoteWsConnected;
        if (holding && !m_holdArmed)
        {
            // The time counts from the oldest record's arrival: with 5000 ms allowed and 1200 ms
            // waited, 3800 ms remain. An overdue record would give zero or less, so at least 1 ms
            // is used.
            const long long left = m_holdMs - MsSince(m_txQueue.Front().since);
            m_holdArmed = true;
            m_holdTimer.Start([this] { ExpireHeld(); }, int(std::max(left, 1LL)), false);
        }
        else if (!holding && m_holdArmed)
        {
            // Reached when the queue is empty or the remote application is connected. Records left
            // in the queue then wait for room only, with no time limit here.
            m_holdArmed = false;
            m_holdTimer.Stop();
        }
    }

    void Manager::ExpireHeld()
    {
        m_thread.Assert();
        // This run of the timer is over; with the mark still set, UpdateFlow() would not start it
        // for the next record.
        m_holdArmed = false;
        // Records stand in order of arrival, so the first one still within its time ends the loop.
        // With 5000 ms allowed and ages of 5001, 5000 and 3000 ms, two are answered as failed and
        // UpdateFlow() arms the timer for about 2000 ms.
        m_txQueue.PopWhile(
            [this](const Outgoing& out) { return !m_remoteWsConnected && MsSince(out.since) >= m_holdMs; },
            [this](const Outgoing& out) {
                m_log.Add(*ZevLogV2::g_warning, "Send {} held for {} ms, the remote application did not connect",
                          out.record.m_id, m_holdMs);
                AnswerSendFailed(out.record.m_id);
            });
        UpdateFlow();
    }

    // Answers and removes the waiting sends whatever their age. It leaves the timer and the
    // reading pause alone, so a caller that goes on working must call UpdateFlow() afterwards.
    void Manager::FailHeld()
    {
        m_txQueue.Drain([this](const Outgoing& out) { AnswerSendFailed(out.record.m_id); });
    }

    void Manager::WsOnBacklog(bool backlog)
    {
        m_thread.Assert();
        m_log.Add(*ZevLogV2::g_info, "Backlog towards the application: {}", backlog);
        // The counterpart of the pause in UpdateFlow(): here a slow application makes the channel
        // side wait.
        m_vdiLeg->PauseRecv(backlog);
    }

    void Manager::VchOnSendRoom()
    {
        m_thread.Assert();
        Pump();
    }

    bool Manager::SendDataToVCh(const Ws2VirtCh::MsgSend& message)
    {
        return HandDown(MakeChData(message));
    }

    // The id is noted only once the leg has accepted the record. VchOnSendDone() matches reports
    // by order alone, so one entry too many or too few would shift later results to the wrong
    // sends.
    bool Manager::HandDown(const VirtChTunnel::Data& record)
    {
        if (!m_vdiLeg->Send(record)) return false;
        if (m_vdiLeg->TracksSends()) m_handedDown.emplace_back(record.m_id);
        return true;
    }

    bool Manager::HandDown(const VirtChTunnel::RemoteSideStatus& record)
    {
        if (!m_vdiLeg->Send(record)) return false;
        // A status has no id to answer, but the transport counts its record too; the empty entry
        // keeps its place in the order.
        if (m_vdiLeg->TracksSends()) m_handedDown.emplace_back();
        return true;
    }

    // Written records are taken off before lost ones. With entries 7, empty and 8, a report of 1
    // written and 2 lost removes 7 silently, skips the empty entry and answers 8 as failed. The
    // test for an empty list keeps a larger count from reading past its end.
    void Manager::VchOnSendDone(std::size_t written, std::size_t lost)
    {
        m_thread.Assert();
        const auto take = [this] {
            std::optional<std::int64_t> id = m_handedDown.front();
            m_handedDown.pop_front();
            return id;
        };
        for (std::size_t i = 0; i < written && !m_handedDown.empty(); ++i) take();
        for (std::size_t i = 0; i < lost && !m_handedDown.empty(); ++i)
        {
            if (const std::optional<std::int64_t> id = take())
            {
                m_log.Add(*ZevLogV2::g_warning, "Send {} lost with the channel's session", *id);
                AnswerSendFailed(*id);
            }
        }
    }

    VirtChTunnel::Data Manager::MakeChData(const Ws2VirtCh::MsgSend& message) const
    {
        const std::string utf8 = Utils::WstringToUtf8(message.m_data);
        // Started after the UTF-8 conversion, so the logged time covers MakeData() alone. A text
        // of 4000 bytes packed into 1000 is logged as 25.0%.
        const Clock::time_point start = Clock::now();
        VirtChTunnel::Data record = VirtChTunnel::MakeData(message.m_id, utf8, m_zipThreshold);
        if (!record.m_binData.IsEmpty())
        {
            m_log.Add(*ZevLogV2::g_info, "compression {} -> {} ({:.1f}%) in {} ms", utf8.size(), record.m_binData.Size(),
                      double(record.m_binData.Size()) * 100.0 / double(utf8.size()), MsSince(start));
        }
        return record;
    }

    std::wstring Manager::GetInfo() const
    {
        // Covers a call made before the constructor has built the channel leg or after the
        // destructor has released it.
        if (!m_vdiLeg) return L"N/A";
        return L"VDI leg: " + m_vdiLeg->GetTranspState().details;
    }
}
