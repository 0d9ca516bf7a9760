#include "VMware/Client/SendQueue.h"

#include "ESS/ErrorsSubsystem.h"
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
    }

    // No byte bound: the item bound and the 1600-byte packets make 1.6 MB.
    SendQueue::SendQueue()
        : m_entries({RoadBounds::c_driverSendList, Utils::QueueBounds::c_noByteBound},
                    {RoadBounds::c_driverSendListRoomAgain, Utils::QueueBounds::c_noByteBound},
                    Utils::BoundedQueueThreads::OwnersLock)
    {
    }

    bool SendQueue::Push(const Utils::ByteArray& packet, const VdiCommon::SendResFn& result, const void* owner)
    {
        return m_entries.Admit(Entry{packet, result, owner, State::Queued}, packet.Size());
    }

    void SendQueue::EndFlow()
    {
        m_entries.ForgetFlow();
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
        while (first != m_entries.begin() && IsQueued(*std::prev(first)))
        {
            --first;
        }
        if (first == m_entries.end())
        {
            return nullptr;
        }
        first->state = State::Writing;
        m_writing = true;
        return &*first;
    }

    SendQueue::Entry& SendQueue::Writing()
    {
        ESS_ASSERT(m_writing);
        const auto entry = std::find_if(m_entries.begin(), m_entries.end(), IsWriting);
        ESS_ASSERT(entry != m_entries.end());
        return *entry;
    }

    void SendQueue::Written()
    {
        Writing().state = State::Written;
        m_writing = false;
    }

    void SendQueue::Refused()
    {
        Writing().state = State::Queued;
        m_writing = false;
        m_held = true;
    }

    VdiCommon::SendResFn SendQueue::Drop()
    {
        ESS_ASSERT(m_writing);
        std::optional<Entry> entry = m_entries.TakeFirst(IsWriting);
        ESS_ASSERT(entry);
        m_writing = false;
        return std::move(entry->result);
    }

    bool SendQueue::Release()
    {
        return std::exchange(m_held, false);
    }

    std::optional<VdiCommon::SendResFn> SendQueue::Complete(const void* address)
    {
        std::optional<Entry> entry =
            m_entries.TakeFirst([address](const Entry& e) { return IsWritten(e) && e.packet.Data() == address; });
        if (!entry)
        {
            return std::nullopt;
        }
        return std::move(entry->result);
    }

    SendQueue::LostResults SendQueue::ChannelLost()
    {
        LostResults results;
        for (Entry& entry : m_entries)
        {
            if (entry.result)
            {
                (IsQueued(entry) ? results.notWritten : results.withHost)
                    .push_back(std::exchange(entry.result, VdiCommon::SendResFn()));
            }
        }
        m_entries.EraseIf(IsQueued);
        m_held = false;
        return results;
    }

    SendQueue::Results SendQueue::ChannelOpened()
    {
        Results results;
        for (Entry& entry : m_entries)
        {
            if (IsWritten(entry) && entry.result)
            {
                results.push_back(std::exchange(entry.result, VdiCommon::SendResFn()));
            }
        }
        m_entries.EraseIf(IsWritten);
        return results;
    }

    void SendQueue::SenderGone(const void* owner)
    {
        m_entries.EraseIf([owner](const Entry& entry) { return entry.owner == owner && IsQueued(entry); });
        for (Entry& entry : m_entries)
        {
            if (entry.owner == owner)
            {
                entry.owner = nullptr;
                entry.result = VdiCommon::SendResFn();
            }
        }
    }

    void SendQueue::Clear()
    {
        m_entries.Clear();
        m_writing = false;
        EndFlow();
    }
}
