/*
 * Moves packets through their write by changing the state of their entries in place, so the list
 * reads: written entries, then at most one being written, then queued ones. StartWrite picks the
 * first queued entry, and the writer ends that write with Written, Refused or Drop before the next
 * can start. Report marks an entry with the host's answer and Complete later takes it out. When a
 * channel or a transport ends, senders are moved out of their entries, so none is answered twice.
 */
#include "VMware/Client/SendQueue.h"

#include "ESS/ErrorsSubsystem.h"
#include "VMware/Shared/Constants.h"
#include "VdiCommon/RoadBounds.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace VMware::Client
{
    namespace RoadBounds = VdiCommon::RoadBounds;

    namespace
    {
        bool IsQueued(const SendQueue::Entry& entry) { return entry.state == SendQueue::State::Queued; }
        bool IsWriting(const SendQueue::Entry& entry) { return entry.state == SendQueue::State::Writing; }
        bool IsWritten(const SendQueue::Entry& entry) { return entry.state == SendQueue::State::Written; }

        // The entry's sender, handed back to be answered: the entry keeps only its bytes.
        SendQueue::Sender TakeSender(SendQueue::Entry& entry)
        {
            return std::exchange(entry.sender, SendQueue::Sender());
        }

        // What a packet the host took is owed when its channel ends: "Ok"
        // (it may reach the peer) unless the host cancelled it.
        VdiCommon::SendDataRes AtTheEnd(const SendQueue::Entry& entry)
        {
            // An entry without a report compares unequal to RemoteNotReady, so a missing answer
            // gives Ok just as a completed one does.
            return entry.reported == VdiCommon::SendDataRes::RemoteNotReady ? VdiCommon::SendDataRes::Failed
                                                                             : VdiCommon::SendDataRes::Ok;
        }
    }

    // No byte bound: the item bound and the 1600-byte packets make 1.6 MB.
    SendQueue::SendQueue()
        : m_entries({Shared::Constants::c_llLimitSimultaneousSendItems, Utils::QueueBounds::c_noByteBound},
                    {RoadBounds::c_driverSendListRoomAgain, Utils::QueueBounds::c_noByteBound},
                    Utils::BoundedQueueThreads::OwnersLock)
    {
    }

    bool SendQueue::Push(const Utils::ByteArray& packet, const Sender& sender)
    {
        return m_entries.Admit(Entry{packet, sender, m_channel, State::Queued}, packet.Size());
    }

    void SendQueue::EndFlow()
    {
        m_entries.ForgetFlow();
        // A hold left over from a refused write would keep StartWrite returning null for whoever
        // sends next.
        m_held = false;
    }

    const SendQueue::Entry* SendQueue::StartWrite()
    {
        if (m_held || m_writing)
        {
            return nullptr;
        }
        // The queued packets are the tail of the list: find its start.
        auto first = m_entries.end();
        // Walks back over the queued tail: for Written, Written, Queued, Queued it stops at the
        // third entry. With nothing queued it stays at end().
        while (first != m_entries.begin() && IsQueued(*std::prev(first)))
        {
            --first;
        }
        if (first == m_entries.end())
        {
            return nullptr;
        }
        // An ended channel took its queued packets with it.
        ESS_ASSERT(first->channel == m_channel);
        first->state = State::Writing;
        m_writing = true;
        return &*first;
    }

    const SendQueue::Entry& SendQueue::Writing() const
    {
        ESS_ASSERT(m_writing);
        // Found by state, not by a kept pointer, since entries may have moved while the lock was
        // free for the write.
        const auto entry = std::find_if(m_entries.begin(), m_entries.end(), IsWriting);
        ESS_ASSERT(entry != m_entries.end());
        return *entry;
    }

    SendQueue::Entry& SendQueue::Writing()
    {
        return const_cast<Entry&>(std::as_const(*this).Writing());
    }

    bool SendQueue::WritingOnItsChannel() const
    {
        return Writing().channel == m_channel;
    }

    SendQueue::Owed SendQueue::Written()
    {
        Entry& entry = Writing();
        entry.state = State::Written;
        m_writing = false;
        // On the current channel the sender stays in the entry for Complete. If the packet was
        // sent on channel 3 and a loss made it 4, the sender leaves now and Complete will find an
        // empty one.
        return {entry.channel == m_channel ? Sender() : TakeSender(entry), AtTheEnd(entry)};
    }

    void SendQueue::Refused()
    {
        // Queueing an entry of an ended channel again would break the rule that StartWrite
        // asserts.
        ESS_ASSERT(WritingOnItsChannel());
        Entry& entry = Writing();
        entry.state = State::Queued;
        // The host may have reported during the write. Kept, that answer would make Report pass
        // over this entry when it is written again.
        entry.reported.reset();
        m_writing = false;
        m_held = true;
    }

    SendQueue::Sender SendQueue::Drop()
    {
        ESS_ASSERT(m_writing);
        std::optional<Entry> entry = m_entries.TakeFirst(IsWriting);
        ESS_ASSERT(entry);
        m_writing = false;
        return std::move(entry->sender);
    }

    bool SendQueue::Release()
    {
        return std::exchange(m_held, false);
    }

    bool SendQueue::Report(const void* address, VdiCommon::SendDataRes result)
    {
        // Packets may share their bytes, so one address can stand in several entries. Two reports
        // for two such entries mark the first, then the second.
        const auto entry = std::find_if(m_entries.begin(), m_entries.end(), [address](const Entry& e) {
            return !IsQueued(e) && !e.reported && e.packet.Data() == address;
        });
        if (entry == m_entries.end())
        {
            return false;
        }
        entry->reported = result;
        return true;
    }

    std::optional<SendQueue::Owed> SendQueue::Complete(const void* address)
    {
        std::optional<Entry> entry = m_entries.TakeFirst(
            [address](const Entry& e) { return IsWritten(e) && e.reported && e.packet.Data() == address; });
        if (!entry)
        {
            return std::nullopt;
        }
        return Owed{std::move(entry->sender), *entry->reported};
    }

    template<class Pred>
    SendQueue::Senders SendQueue::EraseQueued(Pred pred)
    {
        Senders senders;
        m_entries.EraseIf([&](const Entry& entry) {
            if (!IsQueued(entry) || !pred(entry))
            {
                return false;
            }
            senders.push_back(entry.sender);
            return true;
        });
        // Once no queued entry is left there is nothing to retry, and a hold left standing would
        // block the next packet pushed.
        m_held = m_held && std::any_of(m_entries.begin(), m_entries.end(), IsQueued);
        return senders;
    }

    template<class Pred>
    SendQueue::Settled SendQueue::Settle(Pred pred)
    {
        // The written entries come before the queued ones: the answers keep
        // the packets' order.
        Settled settled;
        // Example: a written entry without an answer, a written one cancelled and a queued one
        // settle as Ok, Failed, Failed; the first two stay in the list without a sender.
        for (Entry& entry : m_entries)
        {
            if (IsWritten(entry) && entry.sender.Waiting() && pred(entry))
            {
                settled.push_back({TakeSender(entry), AtTheEnd(entry)});
            }
        }
        for (Sender& sender : EraseQueued(pred))
        {
            settled.push_back({std::move(sender), VdiCommon::SendDataRes::Failed});
        }
        return settled;
    }

    SendQueue::Senders SendQueue::DropQueued(const DriverLowLevelTransport* transport)
    {
        return EraseQueued([transport](const Entry& entry) { return entry.sender.transport == transport; });
    }

    SendQueue::Settled SendQueue::ChannelLost()
    {
        // Settle does not read the number, but the writer compares it with its entry's channel to
        // learn that the channel ended during the write.
        ++m_channel;
        return Settle([](const Entry&) { return true; });
    }

    SendQueue::Senders SendQueue::ChannelOpened()
    {
        ++m_channel;
        Senders senders;
        for (Entry& entry : m_entries)
        {
            if (!IsWriting(entry) && entry.sender.Waiting())
            {
                senders.push_back(TakeSender(entry));
            }
        }
        m_entries.EraseIf([](const Entry& entry) { return !IsWriting(entry); });
        m_held = false;
        return senders;
    }

    SendQueue::Settled SendQueue::Abandon(const DriverLowLevelTransport* transport)
    {
        const auto ofTransport = [transport](const Entry& entry) { return entry.sender.transport == transport; };
        // Settle passes over the entry being written, so its sender would be left without an
        // answer.
        ESS_ASSERT(!m_writing || !ofTransport(Writing()));
        return Settle(ofTransport);
    }

    std::size_t SendQueue::SenderGone(const DriverLowLevelTransport* transport)
    {
        const std::size_t dropped = DropQueued(transport).size();
        for (Entry& entry : m_entries)
        {
            // What still matches is written or being written. It loses both transport pointer and
            // callback, so Written, Drop or Complete hand back an empty sender.
            if (entry.sender.transport == transport)
            {
                entry.sender = Sender();
            }
        }
        return dropped;
    }

    void SendQueue::Clear()
    {
        m_entries.Clear();
        m_writing = false;
        EndFlow();
    }
}
