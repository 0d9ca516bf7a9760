/*
 * Each factory here only captures its settings by value and returns a function; the transport
 * itself is made when that function is called with a log and an event receiver. The caller's own
 * arguments may therefore be gone by then.
 */
#include "PeerTransport.h"

#include "MediaBridgeControl/ShMemTransp.h"
#include "MediaBridgeControl/TcpTransp.h"
#include "VdiCommon/MbcAdapter.h"
#include "VdiCommon/VdiServer.h"
#include "ZevNet/HostAddr.h"
#include "iCore/MsgThreadRegistry.h"

namespace DesktopPeer
{
    namespace
    {
        // The segment's rings: the sizes the plug-in's own mode gives its
        // client side (the client reads them from the segment's header).
        constexpr std::uint32_t c_shMemRingSize = 16384;
        constexpr std::uint32_t c_shMemChunks = 1;
    }

    VdiCommon::VdiInfo PeerVdi()
    {
        VdiCommon::VdiInfo vdi;
        vdi.kind = ZandorAppSetup::VdiMode::VMware;
        vdi.extra = L"desktop-peer";
        return vdi;
    }

    // Two layers are nested: the session transport is handed channelServer as the means to make
    // its low-level transport, which in turn is given the channel function.
    MakeTransportFn SessionOverChannel(bool isServer, const VdiCommon::CreateChannelFn& channel)
    {
        const VdiCommon::TranspCreationFunc channelServer = [channel](const VdiCommon::LlEnvToCreate& env) {
            return VdiCommon::CreateLowLevelTransport(
                {env.m_thread, env.m_log, env.m_events, [] { return boost::make_optional(PeerVdi()); }, channel});
        };
        // The current message thread is looked up when this function runs, not when it is made, so
        // the call has to come on the thread where the transport is to live.
        return [isServer, channelServer](ZevLogV2::Log& legLog, MediaBridgeControl::IMbcTranspEvents& events) {
            return std::shared_ptr<MediaBridgeControl::IMbcTransp>(VdiCommon::CreateTransport(
                {iCore::CurrentMsgThread(), legLog, isServer, events, channelServer, boost::none, true}));
        };
    }

    MakeTransportFn TcpServer(int port, const std::function<void(int)>& onListening)
    {
        return [port, onListening](ZevLogV2::Log& legLog, MediaBridgeControl::IMbcTranspEvents& events) {
            ZevNet::HostAddr bound;
            std::shared_ptr<MediaBridgeControl::IMbcTransp> transp =
                MediaBridgeControl::CreateTcpServerTransp(legLog, port, events, &bound);
            // The port is reported before the transport is returned, so onListening can't count on
            // the caller already holding it. The port comes from bound because the argument may be
            // 0.
            if (!bound.IsEmpty()) onListening(bound.Port());
            return transp;
        };
    }

    MakeTransportFn ShMemServer(const std::string& name)
    {
        return [name](ZevLogV2::Log& legLog, MediaBridgeControl::IMbcTranspEvents& events) {
            const MediaBridgeControl::ShMemArg arg{name, c_shMemRingSize, c_shMemChunks};
            return std::make_shared<MediaBridgeControl::ShMemTransp>(legLog, arg, events, true);
        };
    }
}
