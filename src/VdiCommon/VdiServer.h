#pragma once
// VdiCommon::CreateLowLevelTransport: the packet channel (ILowLevelTransport)
// of the side of the virtual channel that runs inside the virtual desktop.
// That side has to fetch its data: a driver on a message thread of its own,
// "VdiSrvMsgThread", opens the channel through m_createHandleCallback and
// then polls it every 50 ms, one open attempt or one read per tick (so at
// most one packet arrives per tick), and a closed channel is reopened by the
// following ticks. Packets, connection changes and write results reach the
// owner as messages on m_thread.
//
// Ownership and threads: the creator owns the transport and calls it on
// m_thread only; every event and result callback runs there. The driver and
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
