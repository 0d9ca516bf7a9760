#pragma once
// VdiCommon::CreateTransport: the byte transport of the bridge over a packet
// channel. It runs the session transport (SessTranspLayer::StlConnection) on
// the channel's packets, so that the owner gets one reliable byte transport:
// each SendData arrives at the peer as one OnRecvData, once and in order.
//
// It picks the session's packet size from the channel's report, the
// configured bound and the raw key "MbcAdapterMaxPacketSize"; restarts
// sessions after a loss with growing delays (50 ms up to 12 s); reports its
// state as Disconnected, Connected or FatalError (no channel could be made);
// and can drop received packets to emulate loss (raw key "MbcAdapterLoss").
//
// Made, used and destroyed on m_thread; owned by its creator.

#include "MediaBridgeControl/IMbcTransp.h"
#include "VdiCommon/ILowLevelTransport.h"

#include <boost/optional.hpp>

#include <cstddef>
#include <memory>

namespace VdiCommon
{
    struct MbcAdapterEnv
    {
        iCore::MsgThread& m_thread;                        // the owner's thread; the transport lives there
        ZevLogV2::Log& m_log;                              // the parent log node
        bool m_isServer;                                   // plays the server side of the sessions
        MediaBridgeControl::IMbcTranspEvents& m_events;    // the owner's callbacks
        TranspCreationFunc m_createFn;                     // makes the channel; must be set
        boost::optional<std::size_t> m_packetSizeLimit;    // a bound below the channel's size
        bool m_autoReconnect;                              // a new session after every loss
    };

    // Must run on env.m_thread. Never empty: a channel that cannot be made
    // shows as the state "FatalError".
    std::unique_ptr<MediaBridgeControl::IMbcTransp> CreateTransport(const MbcAdapterEnv& env);
}
