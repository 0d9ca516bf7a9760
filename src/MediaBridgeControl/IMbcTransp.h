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
// Flow control, so that a burst is held back instead of lost:
// 10. A transport holds what it cannot write yet, up to a bound of its own.
//     HasSendRoom() is false from the moment that bound is reached; the owner
//     then stops calling SendData until OnSendRoom(), which follows once the
//     transport holds less again. A SendData while full is still taken, never
//     dropped: the owner's own bounds limit how far it can overshoot.
// 11. PauseRecv(true) stops OnRecvData; once its own bounded hold is full the
//     transport stops taking data from its peer (the peer is made to wait,
//     nothing is dropped). PauseRecv(false) delivers what was held, in order,
//     then goes on. Both calls may repeat. A state change while data is held
//     shows in GetState() at once, and its OnStateChanged() comes behind
//     the held data: the end of a connection never overtakes what the peer
//     sent before it.
// A transport that writes at once and never holds keeps the defaults.
// What became of each send, for a transport that can tell (ReportsSendDone):
// 12. Every SendData is accounted for once, in the order of the calls, by
//     OnSendDone(written, lost): of the oldest sends not accounted for yet,
//     `written` were written to the channel's host, then `lost` never were
//     and never will be (no session, the session or the channel ended
//     first). A send written to the host is not confirmed further: the
//     peer acknowledges nothing. OnSendDone is posted, never called inside
//     the call that caused it, except in AbandonSends: an owner about to
//     destroy the transport hears there, at once, of every send not
//     accounted for yet. Only what the channel's host took counts as
//     written; the rest (waiting in the transport, or never taken by the
//     host) is lost, and nothing of it is written afterwards.
//
// The creator owns the transport and destroys it on its own thread. The
// destroy interface is a virtual base, shared with iCore::MsgObject.

#include "MediaBridgeControl/TranspState.h"
#include "Utils/ByteArray.h"
#include "Utils/IBasicInterface.h"

#include <cstddef>

namespace MediaBridgeControl
{
    class IMbcTransp : public virtual Utils::IVirtualDestroy
    {
    public:
        virtual void SendData(const Utils::ByteArray& data) = 0;
        virtual MbcTranspState GetState() const = 0;
        virtual void Disconnect(bool restart) = 0;

        // The state alone, as GetState().state. The owner asks it for every
        // packet; a transport whose texts cost to build answers it without them.
        virtual TranspState GetStateKind() const { return GetState().state; }
        virtual bool HasSendRoom() const { return true; }
        virtual void PauseRecv(bool /*paused*/) {}
        virtual bool ReportsSendDone() const { return false; }
        virtual void AbandonSends() {}
    };

    class IMbcTranspEvents : public virtual Utils::IVirtualDestroy
    {
    public:
        virtual void OnStateChanged() = 0;
        virtual void OnRecvData(const Utils::ByteArray& data) = 0;
        virtual void OnSendRoom() {}
        virtual void OnSendDone(std::size_t /*written*/, std::size_t /*lost*/) {}
    };
}
