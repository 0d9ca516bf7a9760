#pragma once
// VMware::Client::DriverLowLevelTransport: the packet channel over the
// virtual channel (VdiCommon::ILowLevelTransport) that the driver hands to
// the session transport. Made by DriverCore::CreateLowLevelTransport, owned
// by the session transport, and bound to the message thread on which it is
// made: its interface and its events run there only (a call on another
// thread is the fatal "Current()"), and everything the driver reports
// reaches its events there, as posted messages.
//
// The driver's host threads call the Post functions, under the driver's
// lock (they take it held): while the transport is the driver's current
// one it is alive. Its destruction unregisters it under that lock first, so
// no host thread posts to it afterwards, and then drops what was posted and
// its retry timer: no callback runs once it is gone.
//
// It keeps the receive backlog (RecvBacklog.h): the host's packets count
// from their post until this thread hands them on.
//
// Usage (the session transport, on its thread):
//   auto transport = VMware::Client::CreateLowLevelTransport(thread, log, events);
//   transport->Start();
//   if (transport->CanSend(pieces.size())) for (auto& piece : pieces) transport->SendPacket(piece, onResult);

#include "Utils/ThreadContextChecker.h"
#include "VMware/Client/DriverCore.h"
#include "VMware/Client/RecvBacklog.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgTimerEx.h"

#include <cstddef>

namespace VMware::Client
{
    class DriverLowLevelTransport : public VdiCommon::ILowLevelTransport, public iCore::MsgObject
    {
    public:
        using Lock = DriverCore::Lock;
        using UINT = DriverCore::UINT;

        DriverLowLevelTransport(DriverCore& driver, ZevLogV2::Log& parent, VdiCommon::ILowLevelTransportEvents& events);
        ~DriverLowLevelTransport() override;

        // --- ILowLevelTransport: its thread -------------------------------
        void SendPacket(const Utils::ByteArray& packet, const VdiCommon::SendResFn& result) override;
        bool CanSend(std::size_t packets) const override;
        void Start() override;
        // The host cannot be paused: the pause only changes what the backlog counts.
        void PauseRecv(bool paused) override;
        void RecvPassedOn(std::size_t packets) override;

        // --- For the driver: its thread -------------------------------------
        // The held writes are tried again a little later.
        void RetryWritesLater();
        // The wrapper of a sender's callback: whenever it is called (on this
        // thread, or on a host thread under the driver's lock), the result
        // reaches the callback in a further message on this thread.
        VdiCommon::SendResFn Wrap(const VdiCommon::SendResFn& callback);
        const ZevLogV2::Log& Log() const;
        // At the reset message, under the driver's lock: what was dropped.
        RecvBacklog::Figures EndRecvOverflow(const Lock& lock);

        // --- For the driver: any thread, under its lock ------------------------
        void PostConnection(const Lock& lock, bool connected);
        void PostData(const Lock& lock, const Utils::ByteArray& packet);
        void PostWriteResult(const Lock& lock, UINT event, const void* userData);
        void PostSendRoom(const Lock& lock);
        bool RecvAboveWaitMark(const Lock& lock) const;
        RecvBacklog::Clock::time_point RecvLastProgress(const Lock& lock) const;

    private:
        // Events, posted to this thread.
        void OnData(const Utils::ByteArray& packet);
        void OnResetSession();

        Utils::ThreadContextChecker m_thread{false};
        DriverCore& m_driver;
        ZevLogV2::Log m_log;
        VdiCommon::ILowLevelTransportEvents& m_events;
        iCore::MsgTimerEx m_retryTimer;
        RecvBacklog m_backlog;
    };
}
