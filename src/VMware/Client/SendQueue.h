#pragma once
// VMware::Client::SendQueue: the driver's send list. It holds, in the order
// they were sent, the packets the driver took from its sender until the host
// has answered their write: packets waiting to be written (Queued), the one
// being written (Writing) and those the host has (Written). Packets are
// written in that order only: a write that the host refuses for now goes
// back to the head of the queued ones and holds them all until the driver
// tries again, so no packet is skipped and none overtakes another.
//
// Room: at most Constants::c_llLimitSimultaneousSendItems (1000) packets of
// at most 1600 bytes (1.6 MB), sharing their bytes with the senders. Reserve
// tells a sender whether n packets fit now; beyond the room Push refuses.
// A reservation larger than the whole list is granted when the list is
// empty and then admits that many packets (one session packet alone). After
// a refusal the queue remembers the largest room refused, until room for it
// is back and the list has drained to c_llResumeSendItems: one refusal
// episode, reported to the sender once.
//
// Owned by the driver and used only under the driver's lock; it never calls
// a result callback itself: what it hands back, the driver calls. Entries
// are not erased while they are being written, so the one writer (the
// sender's thread) may use its entry between StartWrite and Written,
// Refused or Drop without the lock.

#include "Utils/ByteArray.h"
#include "VdiCommon/ILowLevelTransport.h"

#include <cstddef>
#include <list>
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

        std::size_t Size() const { return m_entries.size(); }
        bool Empty() const { return m_entries.empty(); }

        // --- Room --------------------------------------------------------
        // Whether `packets` more packets are taken now; a true answer holds
        // for the next `packets` Push calls (the list only shrinks meanwhile).
        bool Reserve(std::size_t packets);
        // Appends a packet to be written; false (nothing kept) beyond the room.
        bool Push(const Utils::ByteArray& packet, const VdiCommon::SendResFn& result, const void* owner);
        // A sender was refused room for `packets`; true when this begins an
        // episode of refusals.
        bool NoteRefusal(std::size_t packets);
        // True once per episode: when room for what was refused is back.
        bool TakeRoomBack();
        // The current sender is gone: its reservation, episode and hold end.
        void EndFlow();

        // --- Writing, in order, by one writer ------------------------------
        // The next packet to write, now Writing; null while a refused write
        // is held, while another write is under way, or when none is queued.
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
        using List = std::list<Entry>;

        bool Fits(std::size_t packets) const;

        List m_entries;
        std::optional<List::iterator> m_writing;  // the entry being written
        std::size_t m_granted = 0;  // Push calls still admitted beyond the bound
        std::size_t m_refused = 0;  // the largest room refused in this episode; 0: none
        bool m_held = false;        // the head of the queued packets waits for a retry
    };
}
