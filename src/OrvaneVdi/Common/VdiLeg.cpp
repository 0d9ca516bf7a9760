/*
 * Joins a byte transport to the tunnel protocol and reports to the manager through IVdiLegEvents.
 * Received bytes go from OnRecvData into the protocol, come back as packets in OnPacket and pass
 * on to the owner; an outgoing record goes through the protocol and returns as bytes to Send,
 * which gives them to the transport. The leg also works without a transport: sends are refused and
 * the state reads FatalError. Flags cleared when the connection goes decide what happens once per
 * connection.
 */
#include "OrvaneVdi/Common/VdiLeg.h"

#include "AppUtils/AppBuildInfo.h"
#include "AppUtils/AppConfig.h"
#include "AppUtils/AppDebugMode.h"
#include "AppUtils/AppLogSetup.h"
#include "Utils/DelayInit.h"
#include "Utils/ExceptionInfo.h"
#include "ZandorAppSetup/AppSetup.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <exception>

namespace OrvaneVdi::Common
{
    namespace
    {
        Utils::DelayInit::Functor g_logBuildInfoAtStart(LogBuildInfo, 0);

        // The desktop side's debug mode: its module marker, or else the
        // application's.
        bool DesktopDebugMode()
        {
            // The initialized test must come first: it keeps OrvaneVdiDebugMode from being asked
            // before the application set-up exists.
            if (ZandorAppSetup::AppSetupInstanceInitialized() && ZandorAppSetup::OrvaneVdiDebugMode()) return true;
            return AppUtils::AppDebugMode();
        }
    }

    void LogBuildInfo()
    {
        ZevLogV2::RootNode().Add(*ZevLogV2::g_important, "VDI build version: {}", AppUtils::AppBuildInfo().DevVersion());
    }

    VdiLeg::VdiLeg(bool isServer, ZevLogV2::Log& parent, IVdiLegEvents& events, const CreateVdiTranspFn& transpFn)
        : m_isServer(isServer), m_log(parent, "VdiLeg"), m_events(events)
    {
        ESS_ASSERT(transpFn);
        // The factory must not deliver state changes or data inside this call: m_transp and
        // m_proto are still unset, and the handlers assert them.
        TranspResult result = transpFn(m_log, *this);
        m_vdiInfo = result.vdi;
        m_transp = std::move(result.m_transp);
        if (m_vdiInfo)
        {
            m_log.Add(*ZevLogV2::g_info, L"VDI info: {}", m_vdiInfo->ToString());
        }
        else
        {
            m_log.Add(*ZevLogV2::g_warning, "VDI is not detected, transp {}", static_cast<const void*>(m_transp.get()));
        }
        if (m_transp) m_proto = std::make_unique<VirtChTunnel::VirtChProto>(m_isServer, m_log, *this);
    }

    VdiLeg::~VdiLeg()
    {
        // The protocol goes before the transport its bytes are sent through. The transport is
        // shared, so the second reset gives up only this leg's reference.
        m_proto.reset();
        m_transp.reset();
    }

    void VdiLeg::OnStateChanged()
    {
        ESS_ASSERT(m_transp);
        const MediaBridgeControl::MbcTranspState state = m_transp->GetState();
        // Any state but Connected ends the connection, so the next one gets a fresh marker and
        // notice. m_debugModeEnabled is left alone because that switch is made once per leg.
        if (state.state != MediaBridgeControl::TranspState::Connected)
        {
            m_statusMarkSent = false;
            m_extNoticeLogged = false;
        }
        m_events.VchOnStateChanged(state);
    }

    void VdiLeg::OnRecvData(const Utils::ByteArray& data)
    {
        ESS_ASSERT(m_proto);
        // A packet that fails leaves PutData at once; the complete packets
        // behind it are drained with empty deliveries, each failure logged.
        Utils::ByteArray bytes = data;
        // The loop ends only when PutData returns without throwing, so it relies on each failing
        // call having used up its bad packet. For a bad packet followed by a good one, the first
        // call throws, and the second, with no new bytes, delivers the good one and returns.
        for (;;)
        {
            try
            {
                m_proto->PutData(bytes);
                return;
            }
            catch (const std::exception& e)
            {
                m_log.Add(*ZevLogV2::g_warning, L"Can't parse MB proto packet, exception: {}",
                          Utils::ExceptionInfo(e).ToString());
            }
            // Passing the same bytes again would put them into the stream twice.
            bytes = Utils::ByteArray();
        }
    }

    void VdiLeg::OnSendRoom()
    {
        m_events.VchOnSendRoom();
    }

    void VdiLeg::OnSendDone(std::size_t written, std::size_t lost)
    {
        m_events.VchOnSendDone(written, lost);
    }

    bool VdiLeg::TracksSends() const
    {
        return m_transp && m_transp->ReportsSendDone();
    }

    void VdiLeg::AbandonSends()
    {
        if (m_transp) m_transp->AbandonSends();
    }

    bool VdiLeg::HasSendRoom() const
    {
        // True without a transport, so that the owner does not wait for an OnSendRoom that nothing
        // would raise; the send itself is then refused by CannotSend.
        return !m_transp || m_transp->HasSendRoom();
    }

    void VdiLeg::PauseRecv(bool paused)
    {
        if (m_transp) m_transp->PauseRecv(paused);
    }

    void VdiLeg::OnPacket(const MbProtocol::Packet& packet)
    {
        // The marker is read before the owner sees the packet, so debug logging is already on
        // while the owner handles it.
        if (!m_isServer) ReadStatusMarker(packet);
        m_events.VchOnData(packet);
    }

    void VdiLeg::ReadStatusMarker(const MbProtocol::Packet& packet)
    {
        if (!packet.As<VirtChTunnel::RemoteSideStatus>()) return;
        const boost::optional<VirtChTunnel::StatusMarker::Flags> flags =
            VirtChTunnel::StatusMarker::Read(packet.Header().contextToDispatch);
        if (!flags) return;
        if (flags->m_extContext && !m_extNoticeLogged)
        {
            m_extNoticeLogged = true;
            m_log.Add(*ZevLogV2::g_info, "extended version is enabled: {}", "client recv context magic");
        }
        if (flags->m_debugMode && !m_debugModeEnabled)
        {
            m_log.Add(*ZevLogV2::g_info, "EnableLogDebugMode");
            AppUtils::EnableLogDebugMode(AppUtils::AppConfigInstance());
            LogBuildInfo();
            // Set last, so if switching throws, a later marker tries again.
            m_debugModeEnabled = true;
        }
    }

    void VdiLeg::Send(const Utils::ByteArray& packet)
    {
        // The template Send has already made this test for a record; here it also keeps a null
        // m_transp from being used on any other path.
        const std::string reason = CannotSend();
        if (!reason.empty())
        {
            m_log.Add(*ZevLogV2::g_warning, "Can't send: {}", reason);
            return;
        }
        m_transp->SendData(packet);
    }

    // Asking for the context uses up the marker, so call this only for a record that is about to
    // go out; the template Send does so after CannotSend has passed. In debug mode the desktop's
    // first status carries 0xA2000001, later ones 0, and the first after a reconnection 0xA2000001
    // again.
    MbProtocol::ContextId VdiLeg::ContextFor(bool isStatus)
    {
        if (!isStatus || !m_isServer || m_statusMarkSent) return 0;
        m_statusMarkSent = true;
        return VirtChTunnel::StatusMarker::Make(DesktopDebugMode());
    }

    std::string VdiLeg::CannotSend() const
    {
        // Tested separately because TranspConnected is false for a missing transport too, and the
        // log should tell the two cases apart.
        if (!m_transp) return "no transp";
        if (!TranspConnected()) return "transp is not connected";
        return std::string();
    }

    bool VdiLeg::TranspConnected() const
    {
        return m_transp && m_transp->GetStateKind() == MediaBridgeControl::TranspState::Connected;
    }

    MediaBridgeControl::MbcTranspState VdiLeg::GetTranspState() const
    {
        if (!m_transp) return {MediaBridgeControl::TranspState::FatalError, L"transport is not created", L""};
        return m_transp->GetState();
    }
}
