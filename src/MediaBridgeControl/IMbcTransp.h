#pragma once
// MediaBridgeControl::IMbcTransp: a byte transport that carries the bridge's
// packets to the peer (the session transport over the virtual channel, TCP,
// shared memory), and IMbcTranspEvents, its owner's callbacks.
//
// The contract every implementation keeps (the reusable test suite
// tests/MediaBridgeControl/MbcTranspContract.h holds it):
//  1. One thread: every call in and every callback out happens on the owner's
//     message thread; work from other threads is posted there first.
//  2. OnStateChanged() carries nothing; the owner re-reads GetState(). It
//     comes after the change, inside the transport's handling of an event or
//     as a message posted to the owner's thread.
//  3. OnRecvData is called once per unit the transport delivers.
//  4. SendData gives no result; trouble shows only through OnStateChanged().
//  5. Disconnect(restart) ends the current connection; restart asks a
//     transport that can reconnect to connect again afterwards.
// Rules 6 to 9 are those of the packet channel (VdiCommon/ILowLevelTransport.h).
//
// The creator owns the transport and destroys it on its own thread. The
// destroy interface is a virtual base, shared with iCore::MsgObject.

#include "MediaBridgeControl/TranspState.h"
#include "Utils/ByteArray.h"
#include "Utils/IBasicInterface.h"

namespace MediaBridgeControl
{
    class IMbcTransp : public virtual Utils::IVirtualDestroy
    {
    public:
        virtual void SendData(const Utils::ByteArray& data) = 0;
        virtual MbcTranspState GetState() const = 0;
        virtual void Disconnect(bool restart) = 0;
    };

    class IMbcTranspEvents : public virtual Utils::IVirtualDestroy
    {
    public:
        virtual void OnStateChanged() = 0;
        virtual void OnRecvData(const Utils::ByteArray& data) = 0;
    };
}
