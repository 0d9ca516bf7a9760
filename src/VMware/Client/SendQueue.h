#pragma once
// VMware::Client::SendQueue: the driver's send list. It holds, in the order
// they were sent, the packets the driver took from its sender until the host
// has answered their write: packets waiting to be written (Queued), the one
// being written (Writing) and those the host has (Written). Packets are
// written in that order only: a write that the host refuses for now goes
// back to the head of the queued ones and holds them all until the driver
// tries again, so no packet is skipped and none overtakes another.
//
// Room and notices are those of Utils::BoundedQueue, with the bounds of
// VdiCommon::RoadBounds: at most c_driverSendList packets of at most 1600
// bytes, sharing their bytes with the senders; beyond the room Push refuses.
// A reservation larger than the whole list is granted when the list is
// empty (one session packet alone). A refused sender hears that room is back
// once per episode, when the list has drained to c_driverSendListRoomAgain
// and what it asked for fits.
//
// Owned by the driver and used only under the driver's lock (on host threads
// and the sender's thread); it never calls a result callback itself: what it
// hands back, the driver calls. The one writer (the sender's thread) copies
// what it writes under the lock: entries may move while it writes.
//
// Usage (the driver, under its lock but for the host's write):
//   if (!queue.Reserve(n) && queue.NoteNoRoom(n)) log the refusal;
//   queue.Push(packet, result, &sender);
//   const SendQueue::Entry* next = queue.StartWrite();   // copy next->packet, unlock, write, lock
//   queue.Written();
//   ... the host's answer: queue.Complete(address), then if (queue.TakeRoomAgain()) post room to the sender

#include "Utils/BoundedQueue.h"
#include "Utils/ByteArray.h"
#include "VdiCommon/ILowLevelTransport.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace VMware::Client
{
    class SendQueue
    {
    public:
        enum class State
        {
            Queued,   // taken, not yet handed to the host
            Writing,  // being handed to the host now
            Written,  // the host has it and has not answered yet
        };

        struct Entry
        {
            Utils::ByteArray packet;        // shares the sender's bytes
            VdiCommon::SendResFn result;    // empty once answered, or once its sender is gone
            const void* owner;              // the sender; null once it is gone
            State state;
        };

        // Result callbacks taken out of the queue, each to be called once.
        using Results = std::vector<VdiCommon::SendResFn>;

        SendQueue();

        std::size_t Size() const { return m_entries.Size(); }
        bool Empty() const { return m_entries.Empty(); }

        // --- Room (Utils::BoundedQueue's) -----------------------------------
        // Whether `packets` more packets are taken now; a true answer holds
        // for the next `packets` Push calls (the list only shrinks meanwhile).
        bool Reserve(std::size_t packets) { return m_entries.Reserve(packets); }
        // Appends a packet to be written; false (nothing kept) beyond the room.
        bool Push(const Utils::ByteArray& packet, const VdiCommon::SendResFn& result, const void* owner);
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
        // The host took the packet being written.
        void Written();
        // The host refused it for now: it stays first in line, held until Release.
        void Refused();
        // The host refused it for good: it leaves the list; its result (empty
        // when it was answered meanwhile) is handed back.
        VdiCommon::SendResFn Drop();
        // Ends a hold; true when there was one (time to write again).
        bool Release();
        bool Held() const { return m_held; }

        // --- Answers and ends ----------------------------------------------
        // The host answered the write at `address`: the first written entry
        // with that address leaves the list and its result (possibly empty)
        // is handed back; nothing when no written entry has that address.
        std::optional<VdiCommon::SendResFn> Complete(const void* address);
        // The results of a lost channel, in the order of their packets: those
        // the host has (being written or written), then those it never got.
        struct LostResults
        {
            Results withHost;
            Results notWritten;
        };
        // The channel is lost: every result not given yet is handed back,
        // packets not yet written leave, and written ones stay, answered,
        // until the host is done with them.
        LostResults ChannelLost();
        // A channel opened: the host is done with every write of an earlier
        // one. Those entries leave; results not given yet are handed back.
        Results ChannelOpened();
        // A sender is gone: its entries keep only their bytes (the host may
        // still read them); its packets not yet written leave.
        void SenderGone(const void* owner);
        // Everything goes, no result is given.
        void Clear();

    private:
        // The entry being written; there is one.
        Entry& Writing();

        Utils::BoundedQueue<Entry> m_entries;
        bool m_writing = false;  // a write is under way
        bool m_held = false;     // the head of the queued packets waits for a retry
    };
}
