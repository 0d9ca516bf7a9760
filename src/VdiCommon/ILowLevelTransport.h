#pragma once
// VdiCommon::ILowLevelTransport: a packet channel (a virtual channel) that
// takes packets of a bounded size and hands on the peer's bytes in order,
// and ILowLevelTransportEvents, the receiver of what it reports. The rules
// of a channel, beyond the one-thread rule of MediaBridgeControl/IMbcTransp.h:
//  6. OnConnected(true, maxPacketSize) when it becomes usable (the size more
//     than 0), OnConnected(false, 0) when it is lost; a report may repeat and
//     the receiver ignores one equal to the last.
//  7. Start() is called once the owner is ready; a channel already open then
//     reports OnConnected(true, ...).
//  8. Every SendPacket ends in exactly one call of its result callback on the
//     owner's thread: later for a channel that writes, at once ("Failed",
//     before SendPacket returns) for one that has nothing to write with. No
//     callback runs once the channel object is destroyed. "Ok" means
//     written, not received: a channel may lose what was written before its
//     peer opened it, and the session transport above recovers by sending
//     again.
//     AbandonWrites() ends the waiting for results, for an owner that is
//     about to let the channel go: inside the call, every packet not
//     answered yet is answered from what the channel knows. A result it
//     has decided and not delivered yet is delivered; a packet its host
//     has taken is answered "Ok" (it may still reach the peer); one the
//     host never got is answered "Failed" and is never written. Results
//     decided earlier come first, in their order, then the others in the
//     order of their SendPacket calls. No result of an earlier SendPacket
//     comes after it. A channel that holds no unanswered packet keeps the
//     default.
//  9. OnDataRecv hands on the peer's bytes in the order they were written,
//     unchanged, but need not keep the bounds of the peer's SendPacket calls:
//     one delivery may hold one packet, several joined, or a part of one. A
//     server whose side is a byte stream joins packets into one channel
//     message, which the client's driver delivers whole (up to 17 MiB), and
//     one read of the desktop side may hold several. The receiver finds the
//     packets in what arrives (the session transport reassembles them).
// 10. Flow control, so that a full queue holds a burst back instead of
//     losing it. CanSend(n) says whether the channel takes n more packets
//     now, all of them: a session packet cut into n writes is handed over
//     only when it fits whole, so a full queue never leaves part of a packet
//     on the wire. On the owner's thread, a true answer holds for the next n
//     SendPacket calls (the queue only shrinks meanwhile). A SendPacket
//     beyond the room answers TryLater and writes nothing. After CanSend
//     said false, or a result said TryLater, the channel calls OnSendRoom()
//     once it has room again. A packet the channel took is written, in
//     order, however long its host keeps it waiting, or answered Failed when
//     the channel is lost: a full queue is never "Failed". A channel
//     without a queue keeps the defaults.
// 11. PauseRecv(true) asks the channel to stop taking data from its peer, so
//     that the peer's writes wait in the channel (its own flow control makes
//     the peer wait, nothing is lost); PauseRecv(false) reads on. OnDataRecv
//     may still bring what was read before. A channel that cannot make its
//     peer wait delivers on; it may bound what it delivers while paused
//     (and what it has not delivered yet): past its bound it drops the
//     peer's data and calls OnRecvOverflow(), on which the receiver drops
//     what it holds and resets its session, so that the peer sees the
//     session end instead of data silently missing. While paused, the
//     receiver reports with RecvPassedOn(n) each unit of data it passes on
//     to its owner, n being how many more of the packets delivered since
//     PauseRecv(true) it needed (the earliest not reported yet; 0 for data
//     held before the pause): such a channel counts those packets as held
//     until then (or until PauseRecv(false)), and takes every report as its
//     reader's progress, which keeps it making the peer wait.

#include "Utils/ByteArray.h"
#include "Utils/IBasicInterface.h"
#include "VdiCommon/SendDataRes.h"

#include <boost/function.hpp>

#include <cstddef>
#include <memory>

namespace iCore
{
    class MsgThread;
}

namespace ZevLogV2
{
    class Log;
}

namespace VdiCommon
{
    using SendResFn = boost::function<void(const SendDataRes&)>;

    class ILowLevelTransport : public Utils::IBasicInterface
    {
    public:
        virtual void SendPacket(const Utils::ByteArray& packet, const SendResFn& result) = 0;
        virtual void Start() = 0;
        virtual bool CanSend(std::size_t /*packets*/) const { return true; }
        virtual void PauseRecv(bool /*paused*/) {}
        virtual void RecvPassedOn(std::size_t /*packets*/) {}
        virtual void AbandonWrites() {}
    };

    class ILowLevelTransportEvents : public Utils::IBasicInterface
    {
    public:
        virtual void OnConnected(bool connected, std::size_t maxPacketSize) = 0;
        virtual void OnDataRecv(const Utils::ByteArray& packet) = 0;
        virtual void OnSendRoom() {}
        virtual void OnRecvOverflow() {}
    };

    // What a packet-channel factory is given: the thread the channel lives
    // and reports on, the parent log node, the receiver of its events.
    struct LlEnvToCreate
    {
        iCore::MsgThread& m_thread;
        ZevLogV2::Log& m_log;
        ILowLevelTransportEvents& m_events;
    };

    // Makes a channel; empty when none can be made.
    using TranspCreationFunc = boost::function<std::unique_ptr<ILowLevelTransport>(const LlEnvToCreate&)>;
}
