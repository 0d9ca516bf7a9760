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
// Flow control (rules 10 and 11 of MediaBridgeControl/IMbcTransp.h):
//  - Sending: the session hands a packet's chunks to the channel only when
//    the channel takes all of them, and holds whole packets meanwhile
//    (ChannelWriter.h, RoadBounds::c_sessionUnsent, given to the session).
//    HasSendRoom() is false while the session holds
//    that much; OnSendRoom follows. A full queue ("TryLater") or a cancelled
//    write ("RemoteNotReady") is written again, in order; only "Failed", or
//    a write cancelled too often, ends the session ("Unrecoverable
//    ll-transport error."). From such a loss until the session's end has
//    run, nothing is written behind the lost chunk: what the session hands
//    over meanwhile is lost.
//  - Receiving: while the owner paused receiving, the data of the peer's
//    packets is held in order; PauseRecv(false) delivers it, in a message of
//    its own, then goes on. From RoadBounds::c_recvHold held on
//    (VdiCommon/RoadBounds.h), the channel is asked to stop reading its
//    peer (ILowLevelTransport rule 11), so that the peer's writes wait in the
//    channel and its own flow control holds the peer back; the channel reads
//    on once the hold is down to c_recvHoldRoomAgain, half of it. The session protocol acknowledges no
//    data, so a channel that cannot pause (the Horizon client's) keeps
//    delivering; it counts what it delivered while paused until the hold has
//    passed it on to the owner (each unit given up while the channel is
//    paused is reported with the channel's packets it needed, RecvPassedOn),
//    so it holds its peer back at the owner's pace; it bounds what it
//    delivers meanwhile, and past its bound
//    reports OnRecvOverflow: the hold is dropped and the session reset as
//    for a transport error, so the peer sees it end. While a pausing channel stops
//    reading, the peer's pings wait too: a pause longer than the response
//    time-out (8 s) after the hold filled makes the peer restart its
//    session; the data already written to the channel is still delivered
//    afterwards (late packets of the closed session are taken).
//
// Every send is accounted for (rule 12 of MediaBridgeControl/IMbcTransp.h),
// by what became of its own chunks: written once the channel answered "Ok"
// for each of them; lost when there was no session, when its session closed
// before it was handed to the channel, or when a chunk of it was lost (its
// write failed or was given up, the channel went before it was written, or
// it was handed over between a loss and its session's end). An engine
// replaced for a new packet size accounts for its sends first. AbandonSends,
// before the owner destroys the transport, accounts for the rest at once:
// only what the channel's host took counts as written.
//
// Made and used on env.m_thread: every entry checks it, and a call on any
// other thread is the fatal assert "Current()". Destroyed there, or
// elsewhere by a relaxed message thread once nothing calls it. Owned by its
// creator.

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
