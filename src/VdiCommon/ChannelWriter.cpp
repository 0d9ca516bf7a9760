#include "VdiCommon/ChannelWriter.h"

#include "ESS/ErrorsSubsystem.h"

#include <algorithm>
#include <vector>

namespace VdiCommon
{
    ChannelWriter::ChannelWriter(iCore::MsgThread& thread, ZevLogV2::Log& log, const ZevLogV2::Tag& packetTag,
                                 const Events& events)
        : iCore::MsgObject(thread), m_log(log), m_packetTag(packetTag), m_events(events), m_pauseTimer(thread)
    {
        ESS_ASSERT(m_events.onFailed && m_events.onRoom && m_events.onWritten && m_events.onLost);
    }

    void ChannelWriter::SetConnected(bool connected)
    {
        m_connected = connected;
        if (!connected)
        {
            // The channel's own report tells the loss; the writes it held
            // fail with it.
            TellLoss();
            DropWaiting("channel lost");
            return;
        }
        m_lossTold = false;
        Pump(true);
    }

    bool ChannelWriter::ChannelLost()
    {
        const bool news = !m_lossTold;
        SetConnected(false);
        return news;
    }

    bool ChannelWriter::CanTake(std::size_t chunks) const
    {
        if (m_lossPending && !m_abandoned)
        {
            return true;  // lost at once: nothing to wait for
        }
        // A packet that the channel would not take even with nothing on its
        // way can never go whole; it goes as the room allows.
        const bool ok = !m_abandoned && m_connected && m_channel != nullptr && !m_refused && m_cancelled == 0 &&
                        m_waiting == 0 &&
                        (m_channel->CanSend(chunks) || (chunks > 1 && m_onItsWay == 0));
        if (!ok)
        {
            m_roomOwed = true;
        }
        return ok;
    }

    void ChannelWriter::Take(const Utils::ByteArray& chunk, std::size_t maxPacketSize)
    {
        if (PacketLogOn())
        {
            m_log.Add(m_packetTag, "Packet to send [{}] {{ {} }}", chunk.Size(), chunk.ToString(16, 0));
        }
        if (Stopped())
        {
            m_events.onLost(m_nextSeq++);
            return;
        }
        m_entries.push_back(Entry{Utils::ByteArray(chunk.Data(), chunk.Size(), maxPacketSize), m_nextSeq++,
                                  Stage::Waiting, 0, 0});
        ++m_waiting;
        Pump(false);
    }

    void ChannelWriter::Abandon()
    {
        m_abandoned = true;
        DropWaiting("the writer is abandoned");
    }

    void ChannelWriter::SessionEnded()
    {
        if (!m_lossPending)
        {
            return;
        }
        m_lossPending = false;
        // The hold is over: what it stopped goes on, with the room notice
        // owed meanwhile, outside the engine's action that ended the session.
        PutFunctor([this] { Pump(true); });
    }

    void ChannelWriter::OnChannelRoom()
    {
        Pump(true);
    }

    void ChannelWriter::Pump(bool notify)
    {
        if (Stopped() || !m_connected || m_channel == nullptr || m_pausing || (m_refused && m_onItsWay > 0))
        {
            return;
        }
        m_refused = false;
        ++m_pumpDepth;
        bool allWent = true;
        while (Entry* e = FirstWaiting())
        {
            // Cancelled chunks go one write at a time (ChannelWriter.h).
            if ((m_cancelled > 0 && m_onItsWay > 0) || !m_channel->CanSend(1))
            {
                allWent = false;
                break;
            }
            SetStage(*e, Stage::OnItsWay);
            e->lossesTold = m_lossesTold;
            m_lossTold = false;
            const std::uint64_t seq = e->seq;
            // May answer at once (a channel without a channel): OnResult runs
            // inside and may change the entries.
            m_channel->SendPacket(e->bytes, [this, seq](const SendDataRes& res) { OnResult(seq, res); });
        }
        --m_pumpDepth;
        if (notify && allWent && m_pumpDepth == 0 && m_roomOwed && !m_refused)
        {
            m_roomOwed = false;
            m_events.onRoom();
        }
    }

    void ChannelWriter::OnResult(std::uint64_t seq, const SendDataRes& res)
    {
        Entry* e = Find(seq);
        if (PacketLogOn())
        {
            m_log.Add(m_packetTag, "OnSendPacketRes '{}' packet [{}] {{ {} }}", res.ToString(),
                      e != nullptr ? e->bytes.Size() : 0, e != nullptr ? e->bytes.ToString(16, 0) : std::string());
        }
        if (e == nullptr || e->stage != Stage::OnItsWay)
        {
            return;  // dropped with a lost channel
        }
        const auto result = static_cast<SendDataRes::EnumType>(res.CastToInt());
        // Handed before a loss was told: it belongs to the session that loss
        // ended, and its result touches nothing of the session after it.
        // While a loss waits for its session's end nothing is handed, so
        // every write on its way then is one of these. Abandoning tells no
        // loss: the writes on their way then are answered by the owner's
        // channel inside the abandoning call, a cancel or a refusal for room
        // among them, and none may be written again.
        const bool ofEndedSession = e->lossesTold != m_lossesTold;
        if (ofEndedSession || (m_abandoned && result != SendDataRes::Failed))
        {
            // Nothing is written again: a refused chunk is lost.
            Settle(*e, result == SendDataRes::Ok);
            Pump(true);
            return;
        }
        switch (result)
        {
        case SendDataRes::Ok:
            Settle(*e, true);
            break;
        case SendDataRes::TryLater:
            SetStage(*e, Stage::Waiting);
            m_refused = true;
            break;
        case SendDataRes::RemoteNotReady:
            if (PacketLogOn())
            {
                m_log.Add(m_packetTag, "Remote side couldn't retrieve the packet");
            }
            if (++e->cancels > c_maxCancels)
            {
                m_log.Add(*ZevLogV2::g_warning, "Packet of {} bytes given up after {} cancelled writes",
                          e->bytes.Size(), e->cancels);
                Fail(*e, "write given up");
                return;
            }
            m_cancelled += e->cancels == 1 ? 1 : 0;
            SetStage(*e, Stage::Waiting);
            m_refused = true;
            if (!m_pausing)
            {
                m_pausing = true;
                m_pauseTimer.Start(
                    [this] {
                        m_pausing = false;
                        Pump(true);
                    },
                    c_cancelPauseMs, false);
            }
            break;
        default:
            Fail(*e, "write failed");
            return;
        }
        // Refused chunks go again once every write on its way has answered.
        Pump(true);
    }

    void ChannelWriter::Fail(Entry& e, const char* why)
    {
        // The writes the host held fail with the channel too; they were
        // handed before this loss, so theirs tell nothing more (OnResult).
        Settle(e, false);
        DropWaiting(why);
        TellLoss();
        m_events.onFailed();
    }

    void ChannelWriter::TellLoss()
    {
        // Nothing was handed since the last loss was told: this is the same
        // one, and its session's end is not owed again.
        m_lossPending = m_lossPending || !m_lossTold;
        ++m_lossesTold;
        m_lossTold = true;
    }

    ChannelWriter::Entry* ChannelWriter::Find(std::uint64_t seq)
    {
        // Results come mostly in order: the entry is near the front.
        const auto it = std::find_if(m_entries.begin(), m_entries.end(), [seq](const Entry& e) { return e.seq == seq; });
        return it == m_entries.end() ? nullptr : &*it;
    }

    ChannelWriter::Entry* ChannelWriter::FirstWaiting()
    {
        if (m_waiting == 0)
        {
            return nullptr;
        }
        const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                     [](const Entry& e) { return e.stage == Stage::Waiting; });
        return it == m_entries.end() ? nullptr : &*it;
    }

    void ChannelWriter::SetStage(Entry& e, Stage stage)
    {
        m_waiting -= e.stage == Stage::Waiting ? 1 : 0;
        m_onItsWay -= e.stage == Stage::OnItsWay ? 1 : 0;
        e.stage = stage;
        m_waiting += stage == Stage::Waiting ? 1 : 0;
        m_onItsWay += stage == Stage::OnItsWay ? 1 : 0;
    }

    void ChannelWriter::Settle(Entry& e, bool written)
    {
        const std::uint64_t seq = e.seq;
        m_cancelled -= e.cancels > 0 && e.stage != Stage::Done ? 1 : 0;
        SetStage(e, Stage::Done);
        PopDone();
        if (written)
        {
            m_events.onWritten(seq);
        }
        else
        {
            m_events.onLost(seq);
        }
    }

    void ChannelWriter::PopDone()
    {
        while (!m_entries.empty() && m_entries.front().stage == Stage::Done)
        {
            m_entries.pop_front();
        }
    }

    void ChannelWriter::DropWaiting(const char* why)
    {
        std::vector<std::uint64_t> dropped;
        if (m_waiting > 0)
        {
            m_log.Add(*ZevLogV2::g_warning, "{} chunks not written: {}", m_waiting, why);
            m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                           [this, &dropped](const Entry& e) {
                                               const bool drop = e.stage == Stage::Waiting;
                                               if (drop)
                                               {
                                                   m_cancelled -= e.cancels > 0 ? 1 : 0;
                                                   dropped.push_back(e.seq);
                                               }
                                               return drop;
                                           }),
                            m_entries.end());
            m_waiting = 0;
        }
        m_refused = false;
        m_pausing = false;
        m_pauseTimer.Stop();
        PopDone();
        // Told once the writer is whole again: the owner may call it back.
        for (const std::uint64_t seq : dropped)
        {
            m_events.onLost(seq);
        }
    }
}
