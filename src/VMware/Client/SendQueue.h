#pragma once
// VMware::Client::SendQueue: the driver's send list. It holds, in the order
// they were sent, the packets the driver took from its senders until the
// host has answered their write: packets waiting to be written (Queued), the
// one being written (Writing) and those the host has (Written). Packets are
// written in that order only: a write that the host refuses for now goes
// back to the head of the queued ones and holds them all until the driver
// tries again, so no packet is skipped and none overtakes another; one it
// refuses for good takes its sender's queued packets out with it
// (DropQueued), since they would follow a gap.
//
// The host's answer to a write (complete or cancelled) is recorded on its
// entry when the host reports it (Report, on the host's thread), and the
// entry leaves when that answer is delivered (Complete, on the sender's
// thread). Until then the entry counts by its answer: only one the host
// holds without an answer yet counts as written, and one it cancelled never
// does.
//
// Each entry belongs to the channel that was current when it was sent. The
// list counts the channels (ChannelOpened and ChannelLost each begin a new
// one; the host's open handle may repeat) and writes an entry only on its
// own channel: when one ends, its queued entries leave, so the queued
// entries are always the current channel's. The entry being written stays
// across the change, and its writer answers it from the host's own answer
// (Written hands its answer back when its channel is gone).
//
// Room and notices are those of Utils::BoundedQueue: at most
// Shared::Constants::c_llLimitSimultaneousSendItems packets of at most 1600
// bytes, sharing their bytes with the senders; beyond the room Push refuses.
// A reservation larger than the whole list is granted when the list is
// empty (one session packet alone). A refused sender hears that room is back
// once per episode, when the list has drained to
// VdiCommon::RoadBounds::c_driverSendListRoomAgain and what it asked for fits.
//
// Owned by the driver and used only under the driver's lock (on host threads
// and the senders' threads). It never calls a sender: what it hands back
// (Sender, with the answer owed) the driver answers, through the sender's
// transport. The one writer (the sender's thread) copies what it writes
// under the lock: entries may move while it writes.
//
// Usage (the driver, under its lock but for the host's write):
//   if (!queue.Reserve(n) && queue.NoteNoRoom(n)) log the refusal;
//   queue.Push(packet, {&transport, callback});
//   const SendQueue::Entry* next = queue.StartWrite();   // copy next->packet, unlock, write, lock
//   answer queue.Written() (when it hands a sender back);
//   ... the host's answer: queue.Report(address, result) on its thread, then on the sender's
//   queue.Complete(address), then if (queue.TakeRoomAgain()) post room to the sender

#include "Utils/BoundedQueue.h"
#include "Utils/ByteArray.h"
#include "VdiCommon/ILowLevelTransport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace VMware::Client
{
    class DriverLowLevelTransport;

    class SendQueue
    {
    public:
        enum class State
        {
            Queued,   // taken, not yet handed to the host
            Writing,  // being handed to the host now
            Written,  // the host has it and has not answered yet
        };

        // Who waits for a packet's result: the transport it came through and
        // its sender's callback. Both empty once answered, or once that
        // transport is gone.
        struct Sender
        {
            DriverLowLevelTransport* transport = nullptr;
            VdiCommon::SendResFn callback;

            bool Waiting() const { return transport != nullptr && !callback.empty(); }
        };
        // Senders handed back, in the order of their packets, each to be answered once.
        using Senders = std::vector<Sender>;

        struct Entry
        {
            Utils::ByteArray packet;  // shares the sender's bytes
            Sender sender;
            std::uint64_t channel;    // the channel it belongs to
            State state;
            // The host's answer (Ok: complete, RemoteNotReady: cancelled),
            // once it reported one; the entry leaves when it is delivered.
            std::optional<VdiCommon::SendDataRes> reported = std::nullopt;
        };

        // A sender handed back with the answer it is owed (an empty sender:
        // nobody to answer).
        struct Owed
        {
            Sender sender;
            VdiCommon::SendDataRes result;
        };
        // What an ending settles, in the order of the packets: "Ok" for each
        // the host holds without an answer or completed (it may reach the
        // peer), "Failed" for each it cancelled or never got (those it never
        // got have left the list).
        using Settled = std::vector<Owed>;

        SendQueue();

        std::size_t Size() const { return m_entries.Size(); }
        bool Empty() const { return m_entries.Empty(); }

        // --- Room (Utils::BoundedQueue's) -----------------------------------
        // Whether `packets` more packets are taken now; a true answer holds
        // for the next `packets` Push calls (the list only shrinks meanwhile).
        bool Reserve(std::size_t packets) { return m_entries.Reserve(packets); }
        // Appends a packet of the current channel to be written; false
        // (nothing kept) beyond the room.
        bool Push(const Utils::ByteArray& packet, const Sender& sender);
        // A sender was refused room for `packets`; true when this begins an episode.
        bool NoteNoRoom(std::size_t packets) { return m_entries.NoteNoRoom(packets); }
        // True once per episode: when room for what was refused is back.
        bool TakeRoomAgain() { return m_entries.TakeRoomAgain(); }
        // The current sender is gone: its reservation, episode and hold end.
        void EndFlow();

        // --- Writing, in order, by one writer ------------------------------
        // The next packet to write, now Writing; null while a refused write
        // is held, while another write is under way, or when none is queued.
        // Valid until the lock is released.
        const Entry* StartWrite();
        // Whether the channel of the entry being written is still the current one.
        bool WritingOnItsChannel() const;
        // The host took the packet being written: it waits for the host's
        // answer. When its channel ended meanwhile, nobody else answers it:
        // its sender is handed back, with the answer it is owed now ("Ok",
        // or "Failed" when the host cancelled it meanwhile).
        Owed Written();
        // The host refused it for now, on its own channel: it stays first in
        // line, held until Release.
        void Refused();
        // The host refused it for good, or for now on a channel that is gone:
        // it leaves the list and its sender is handed back.
        Sender Drop();
        // Ends a hold; true when there was one (time to write again).
        bool Release();
        bool Held() const { return m_held; }
        // After a write of `transport` refused for good on its own channel:
        // its queued packets leave (written, they would follow a gap the
        // peer's session drops at), and their senders are handed back.
        Senders DropQueued(const DriverLowLevelTransport* transport);
        // The current channel (the count of opens and losses).
        std::uint64_t Channel() const { return m_channel; }

        // --- Answers and ends ----------------------------------------------
        // The host reports its answer to the write at `address`: the first
        // entry it holds (written, or being written) with that address and
        // no answer yet keeps it. False when there is none.
        bool Report(const void* address, VdiCommon::SendDataRes result);
        // The host's answer for `address` is delivered: the first entry with
        // that address and a reported answer leaves the list, and its sender
        // (possibly answered already) is handed back with that answer;
        // nothing when there is none.
        std::optional<Owed> Complete(const void* address);
        // The channel is lost, and a new one counted: its queued packets
        // leave, its written ones stay, answered by what the host reported
        // (none yet: "Ok"), until the host is done with them. The entry being
        // written is left to its writer.
        Settled ChannelLost();
        // A channel opened, and a new one counted: the host is done with
        // every write of an earlier one. Those entries leave, queued or
        // written; the senders not answered yet are handed back (to hear
        // "Failed"). The entry being written is left to its writer.
        Senders ChannelOpened();
        // The sender's transport lets the channel go: the packets of
        // `transport` still waiting for their result are settled as at a
        // loss of the channel. Nothing of it may be being written.
        Settled Abandon(const DriverLowLevelTransport* transport);
        // A transport is gone: its entries keep only their bytes (the host
        // may still read them); its packets not yet written leave. How many
        // left.
        std::size_t SenderGone(const DriverLowLevelTransport* transport);
        // Everything goes, no sender is handed back.
        void Clear();

    private:
        // The entry being written; there is one.
        Entry& Writing();
        const Entry& Writing() const;
        // The entries `pred` accepts, in order: written ones that wait for a
        // result stay, answered, and queued ones leave; both senders are
        // handed back. The entry being written is left to its writer.
        template<class Pred>
        Settled Settle(Pred pred);
        // The queued entries `pred` accepts leave; their senders, in order.
        template<class Pred>
        Senders EraseQueued(Pred pred);

        Utils::BoundedQueue<Entry> m_entries;
        std::uint64_t m_channel = 0;  // the current channel
        bool m_writing = false;       // a write is under way
        bool m_held = false;          // the head of the queued packets waits for a retry
    };
}
