#pragma once
// OrvaneVdi::Common::VdiLeg: the bridge manager's side towards the virtual
// desktop. At construction it asks a factory for its byte transport and the
// description of the detected VDI; it owns the transport (shared with the
// factory's maker) and a tunnel protocol on it. It passes the transport's
// state changes and every incoming tunnel packet to its owner, sends tunnel
// records for the owner while the transport is connected, and acts on the
// status marker of RemoteSideStatus packets: the desktop side marks its
// first status of a connection; the plug-in side logs the extended-context
// notice once per connection and switches logging to debug mode once in the
// leg's life when the marker asks for it.
//
// Bad bytes from the desktop never stop the stream: a packet that fails is
// logged and lost, and the complete packets behind it are still delivered.
//
// Made, used and destroyed on the manager's message thread, where the
// transport delivers its events too.

#include "MediaBridgeControl/IMbcTransp.h"
#include "OrvaneVdi/Common/IVdiLegEvents.h"
#include "OrvaneVdi/Common/StatusMarker.h"
#include "OrvaneVdi/Common/VdiInfo.h"
#include "OrvaneVdi/Common/VirtChProto.h"
#include "OrvaneVdi/Common/VirtChTunnelRecords.h"
#include "Platform/PlatformTypeName.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

#include <boost/optional.hpp>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace OrvaneVdi::Common
{
    struct TranspResult
    {
        boost::optional<VdiCommon::VdiInfo> vdi;
        std::shared_ptr<MediaBridgeControl::IMbcTransp> m_transp;   // may be empty
    };

    // Makes the virtual-channel transport for the leg (given its log node and
    // itself as the transport's event receiver).
    using CreateVdiTranspFn =
        std::function<TranspResult(ZevLogV2::Log& log, MediaBridgeControl::IMbcTranspEvents& events)>;

    // Writes "VDI build version: {}" to the root log node.
    void LogBuildInfo();

    class VdiLeg : public MediaBridgeControl::IMbcTranspEvents, public VirtChTunnel::IOwner
    {
    public:
        // Fatal "transpFn" for an empty factory.
        VdiLeg(bool isServer, ZevLogV2::Log& parent, IVdiLegEvents& events, const CreateVdiTranspFn& transpFn);
        ~VdiLeg() override;

        VdiLeg(const VdiLeg&) = delete;
        VdiLeg& operator=(const VdiLeg&) = delete;

        // IMbcTranspEvents
        void OnStateChanged() override;
        void OnRecvData(const Utils::ByteArray& data) override;
        void OnSendRoom() override;
        void OnSendDone(std::size_t written, std::size_t lost) override;

        // IOwner
        void OnPacket(const MbProtocol::Packet& packet) override;
        void Send(const Utils::ByteArray& packet) override;

        // Hands one record (Data or RemoteSideStatus) to the protocol; false,
        // with a warning, when the leg cannot send.
        template<class T>
        bool Send(const T& record)
        {
            const std::string reason = CannotSend();
            if (!reason.empty())
            {
                m_log.Add(*ZevLogV2::g_warning, "Can't send '{}': {}", Platform::FormatTypeidName(typeid(T).name()),
                          reason);
                return false;
            }
            ESS_ASSERT(m_proto);
            m_proto->Send(ContextFor(std::is_same_v<T, VirtChTunnel::RemoteSideStatus>), 0, record);
            return true;
        }

        // Empty when sending is possible, else the reason.
        std::string CannotSend() const;
        // The transport's flow control (IMbcTransp rules 10 and 11); without
        // a transport there is always room and nothing to pause.
        bool HasSendRoom() const;
        void PauseRecv(bool paused);
        // Whether the transport reports what became of each record sent
        // (VchOnSendDone), one report per successful Send, in order.
        bool TracksSends() const;
        // Before the leg goes: the transport accounts at once for every
        // record not reported yet (VchOnSendDone inside the call).
        void AbandonSends();
        // The transport's state; FatalError "transport is not created" without one.
        MediaBridgeControl::MbcTranspState GetTranspState() const;
        // Whether GetTranspState() is Connected, without building its texts.
        bool TranspConnected() const;
        const boost::optional<VdiCommon::VdiInfo>& GetVdiInfo() const { return m_vdiInfo; }

    private:
        // contextToDispatch of a record: the status marker on the desktop
        // side's first status of a connection, else 0.
        MbProtocol::ContextId ContextFor(bool isStatus);
        void ReadStatusMarker(const MbProtocol::Packet& packet);

        const bool m_isServer;
        ZevLogV2::Log m_log;
        IVdiLegEvents& m_events;
        boost::optional<VdiCommon::VdiInfo> m_vdiInfo;
        std::shared_ptr<MediaBridgeControl::IMbcTransp> m_transp;
        std::unique_ptr<VirtChTunnel::VirtChProto> m_proto;
        bool m_statusMarkSent = false;
        bool m_extNoticeLogged = false;
        bool m_debugModeEnabled = false;
    };
}
