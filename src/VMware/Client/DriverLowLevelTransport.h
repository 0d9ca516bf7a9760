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
// one, or the sender of a packet in the driver's send list, it is alive. Its
// destruction unregisters it under that lock first, so no host thread posts
// to it afterwards, and then drops what was posted, its outbox and its
// retry timer: no callback runs once it is gone.
//
// The result of every packet sent through it goes through its outbox:
// whoever decides it (the driver on this thread or on a host thread) puts it
// there under the driver's lock and posts a message for it, which delivers
// it on this thread, without the lock. So a result keeps its place among the
// reports posted around it (those one host thread posts keep their order).
// AbandonWrites, for an owner about to let the channel go, has the driver
// answer every packet of this transport not answered yet, then delivers the
// whole outbox at once, in the order the results were decided, inside the
// call; the messages posted for them deliver nothing.
//
// It keeps the receive backlog (RecvBacklog.h): the host's packets count
// from their post until this thread hands them on. And it keeps what its
// owner knows, for the driver to refuse (Failed, unwritten) what the peer
// would drop: the channel of the last connection report delivered, and a
// write refused for good whose answer is not delivered yet (the gap).
//
// Usage (the session transport, on its thread):
//   auto transport = VMware::Client::CreateLowLevelTransport(thread, log, events);
//   transport->Start();
//   if (transport->CanSend(pieces.size())) for (auto& piece : pieces) transport->SendPacket(piece, onResult);
//   ... before it goes: transport->AbandonWrites();   // every onResult still owed runs here

#include "Utils/ThreadContextChecker.h"
#include "VMware/Client/DriverCore.h"
#include "VMware/Client/RecvBacklog.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgTimerEx.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace VMware::Client
{
    class DriverLowLevelTransport : public VdiCommon::ILowLevelTransport, public iCore::MsgObject
    {
    public:
        using Lock = DriverCore::Lock;

        // A result decided for a sender, waiting in the outbox; `number`
        // counts the results over the transport's life.
        struct Result
        {
            VdiCommon::SendResFn callback;
            VdiCommon::SendDataRes value;
            std::uint64_t number = 0;
        };
        using Results = std::deque<Result>;

        DriverLowLevelTransport(DriverCore& driver, ZevLogV2::Log& parent, VdiCommon::ILowLevelTransportEvents& events);
        ~DriverLowLevelTransport() override;

        // --- ILowLevelTransport: its thread -------------------------------
        void SendPacket(const Utils::ByteArray& packet, const VdiCommon::SendResFn& result) override;
        bool CanSend(std::size_t packets) const override;
        void Start() override;
        // The host cannot be paused: the pause only changes what the backlog counts.
        void PauseRecv(bool paused) override;
        void RecvPassedOn(std::size_t packets) override;
        void AbandonWrites() override;

        // --- For the driver: its thread -------------------------------------
        // The held writes are tried again a little later.
        void RetryWritesLater();
        const ZevLogV2::Log& Log() const;
        // At the reset message, under the driver's lock: what was dropped.
        RecvBacklog::Figures EndRecvOverflow(const Lock& lock);
        // Under the driver's lock: the whole outbox, oldest first; the
        // messages posted for it deliver nothing.
        Results TakeResults(const Lock& lock);
        // The channel its owner knows of: the one current when the
        // transport was made (KnowChannel), then that of each connection
        // report delivered.
        void KnowChannel(const Lock& lock, std::uint64_t channel);
        std::uint64_t KnownChannel(const Lock& lock) const;
        // The result just decided is a write refused for good: until its
        // owner has heard it, what it sends would follow the gap (InGap).
        void OpenGap(const Lock& lock);
        bool InGap(const Lock& lock);

        // --- For the driver: any thread, under its lock ------------------------
        // The result of one of this transport's packets, delivered in a
        // message of its own on this thread.
        void PostResult(const Lock& lock, const VdiCommon::SendResFn& callback, VdiCommon::SendDataRes value);
        // The report of the channel that is current now (the send list's
        // count): from its delivery on, that is the channel the owner knows.
        void PostConnection(const Lock& lock, bool connected, std::uint64_t channel);
        void PostData(const Lock& lock, const Utils::ByteArray& packet);
        // The host answered the write at `userData` (its answer is recorded in the send list).
        void PostWriteResult(const Lock& lock, const void* userData);
        void PostSendRoom(const Lock& lock);
        bool RecvAboveWaitMark(const Lock& lock) const;
        RecvBacklog::Clock::time_point RecvLastProgress(const Lock& lock) const;

    private:
        // Events, posted to this thread.
        // The result of that number, unless AbandonWrites took it.
        void DeliverResult(std::uint64_t number);
        void OnData(const Utils::ByteArray& packet);
        void OnResetSession();

        Utils::ThreadContextChecker m_thread{false};
        DriverCore& m_driver;
        ZevLogV2::Log m_log;
        VdiCommon::ILowLevelTransportEvents& m_events;
        iCore::MsgTimerEx m_retryTimer;
        RecvBacklog m_backlog;
        // Guarded by the driver's lock.
        Results m_outbox;
        std::uint64_t m_resultsDecided = 0;
        std::optional<std::uint64_t> m_gap;  // the number of the refusal not heard yet
        // This thread's.
        std::uint64_t m_knownChannel = 0;
    };
}
