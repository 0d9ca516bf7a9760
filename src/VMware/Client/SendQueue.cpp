#include "VMware/Client/SendQueue.h"

#include "ESS/ErrorsSubsystem.h"
#include "VMware/Shared/Constants.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace VMware::Client
{
    namespace Constants = Shared::Constants;

    bool SendQueue::Fits(std::size_t packets) const
    {
        return m_entries.size() + packets <= Constants::c_llLimitSimultaneousSendItems;
    }

    bool SendQueue::Reserve(std::size_t packets)
    {
        m_granted = 0;
        if (Fits(packets))
        {
            return true;
        }
        // More pieces than the whole list holds: they go alone.
        if (m_entries.empty())
        {
            m_granted = packets;
            return true;
        }
        return false;
    }

    bool SendQueue::Push(const Utils::ByteArray& packet, const VdiCommon::SendResFn& result, const void* owner)
    {
        if (m_granted > 0)
        {
            --m_granted;
        }
        else if (!Fits(1))
        {
            return false;
        }
        m_entries.push_back(Entry{packet, result, owner, State::Queued});
        return true;
    }

    bool SendQueue::NoteRefusal(std::size_t packets)
    {
        const bool begins = m_refused == 0;
        m_refused = std::max({m_refused, packets, std::size_t{1}});
        return begins;
    }

    bool SendQueue::TakeRoomBack()
    {
        if (m_refused == 0 || m_entries.size() > Constants::c_llResumeSendItems)
        {
            return false;
        }
        if (!Fits(m_refused) && !m_entries.empty())
        {
            return false;
        }
        m_refused = 0;
        return true;
    }

    void SendQueue::EndFlow()
    {
        m_granted = 0;
        m_refused = 0;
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
        while (first != m_entries.begin() && std::prev(first)->state == State::Queued)
        {
            --first;
        }
        if (first == m_entries.end())
        {
            return nullptr;
        }
        first->state = State::Writing;
        m_writing = first;
        return &*first;
    }

    void SendQueue::Written()
    {
        ESS_ASSERT(m_writing);
        (*m_writing)->state = State::Written;
        m_writing.reset();
    }

    void SendQueue::Refused()
    {
        ESS_ASSERT(m_writing);
        (*m_writing)->state = State::Queued;
        m_writing.reset();
        m_held = true;
    }

    VdiCommon::SendResFn SendQueue::Drop()
    {
        ESS_ASSERT(m_writing);
        VdiCommon::SendResFn result = std::exchange((*m_writing)->result, VdiCommon::SendResFn());
        m_entries.erase(*m_writing);
        m_writing.reset();
        return result;
    }

    bool SendQueue::Release()
    {
        return std::exchange(m_held, false);
    }

    std::optional<VdiCommon::SendResFn> SendQueue::Complete(const void* address)
    {
        const auto entry = std::find_if(m_entries.begin(), m_entries.end(), [address](const Entry& e) {
            return e.state == State::Written && e.packet.Data() == address;
        });
        if (entry == m_entries.end())
        {
            return std::nullopt;
        }
        VdiCommon::SendResFn result = std::exchange(entry->result, VdiCommon::SendResFn());
        m_entries.erase(entry);
        return result;
    }

    SendQueue::LostResults SendQueue::ChannelLost()
    {
        LostResults results;
        for (auto entry = m_entries.begin(); entry != m_entries.end();)
        {
            const bool queued = entry->state == State::Queued;
            if (entry->result)
            {
                (queued ? results.notWritten : results.withHost)
                    .push_back(std::exchange(entry->result, VdiCommon::SendResFn()));
            }
            entry = queued ? m_entries.erase(entry) : std::next(entry);
        }
        m_held = false;
        return results;
    }

    SendQueue::Results SendQueue::ChannelOpened()
    {
        Results results;
        for (auto entry = m_entries.begin(); entry != m_entries.end();)
        {
            if (entry->state != State::Written)
            {
                ++entry;
                continue;
            }
            if (entry->result)
            {
                results.push_back(std::exchange(entry->result, VdiCommon::SendResFn()));
            }
            entry = m_entries.erase(entry);
        }
        return results;
    }

    void SendQueue::SenderGone(const void* owner)
    {
        for (auto entry = m_entries.begin(); entry != m_entries.end();)
        {
            if (entry->owner != owner)
            {
                ++entry;
                continue;
            }
            entry->owner = nullptr;
            entry->result = VdiCommon::SendResFn();
            entry = entry->state == State::Queued ? m_entries.erase(entry) : std::next(entry);
        }
    }

    void SendQueue::Clear()
    {
        m_entries.clear();
        m_writing.reset();
        EndFlow();
    }
}
