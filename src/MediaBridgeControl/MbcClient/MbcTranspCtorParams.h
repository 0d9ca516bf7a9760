#pragma once
// What the control client hands to its transport factory: the client's
// message thread, its log node, the client itself as the transport's events,
// and the transport argument the client's creator chose (ClientMbcTranspArg).
//
// Plain values; the references must outlive the transport that is made from
// them. Made and used on the client's message thread.

#include "MediaBridgeControl/IMbcTransp.h"
#include "MediaBridgeControl/ShMemTransp.h"
#include "ZevNet/HostAddr.h"

#include <variant>

namespace iCore
{
    class MsgThread;
}

namespace ZevLogV2
{
    class Log;
}

namespace MediaBridgeControl
{
    // No transport argument.
    struct NoneArg
    {
    };

    // A TCP media-bridge server to connect to.
    struct TcpClientArg
    {
        ZevNet::HostAddr srvAddr;
    };

    using ClientMbcTranspArg = std::variant<NoneArg, TcpClientArg, ShMemArg>;

    struct MbcTranspCtorParams
    {
        iCore::MsgThread& thread;
        ZevLogV2::Log& log;
        IMbcTranspEvents& events;
        ClientMbcTranspArg arg;
    };
}
