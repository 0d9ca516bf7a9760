#pragma once
// VdiCommon::CreateLowLevelTransport: the packet channel (ILowLevelTransport)
// of the side of the virtual channel that runs inside the virtual desktop.
// That side has to fetch its data: a driver on a message thread of its own,
// "VdiSrvMsgThread", opens the channel through m_createHandleCallback and
// then polls it every 50 ms: one open attempt per tick, or reads until the
// channel has nothing more (at most 256 per tick); a closed channel is
// reopened by the following ticks. Packets, connection changes and write
// results reach the owner as messages on m_thread.
//
// Flow control (ILowLevelTransport rules 10 and 11): at most
// c_vdiServerMaxWrites packets are on their way to the driver; CanSend says
// whether n more fit, a packet beyond answers "TryLater" and writes nothing,
// and OnSendRoom follows the next result. A write the channel answers
// "TryLater" is made again at the next tick, the packets behind it waiting,
// so every packet taken is written in order (or "Failed" when the channel
// closes). PauseRecv(true) stops the reads, so the peer's writes wait in the
// desktop's channel. AbandonWrites (rule 8) waits for the poller's thread:
// the writes the driver has not made are never made and answered "Failed",
// and every result decided is delivered, before it returns.
//
// Ownership and threads: the creator owns the transport and calls it on
// m_thread only (a call on another thread is fatal); every event and result callback runs there. The driver and
// the channel handle live on the poller's thread; the two threads meet only
// through posted messages. Destroying the transport first ends the poller's
// thread (the driver and the handle die there, and the driver logs its
// statistics), so no callback runs after the transport is gone.

#include "OrvaneVdi/Common/VdiInfo.h"
#include "VdiCommon/IChannelHandle.h"
#include "VdiCommon/ILowLevelTransport.h"

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include <memory>

namespace VdiCommon
{
    constexpr std::size_t c_vdiServerMaxWrites = 256;

    struct VdiServerEnv
    {
        iCore::MsgThread& m_thread;          // the owner's thread; the transport lives and reports there
        ZevLogV2::Log& m_log;                // the parent log node
        ILowLevelTransportEvents& m_events;  // the owner's receiver of channel events
        // Whether the program runs in a virtual desktop session; only the
        // presence of a result counts.
        boost::function<boost::optional<VdiInfo>()> m_getVdiInfoCallback;
        CreateChannelFn m_createHandleCallback;

        // Both callbacks set (fatal "m_getVdiInfoCallback", then
        // "m_createHandleCallback").
        void AssertEmpty() const;
    };

    // On env.m_thread. Empty outside a virtual desktop session (nothing is
    // logged) or when the transport cannot be built (logged as an error).
    // Start() begins the polling; it may be called once.
    std::unique_ptr<ILowLevelTransport> CreateLowLevelTransport(const VdiServerEnv& env);
}
