#pragma once
// TestSupport::LoopbackPacketChannel: two VdiCommon::ILowLevelTransport ends
// joined in memory, standing in for a virtual channel between the two peers.
// It keeps the channel rules of VdiCommon/ILowLevelTransport.h: every report,
// delivery and write result is posted to the thread the end was made for (so
// nothing arrives inside SendPacket, and nothing after an end is destroyed);
// a SendPacket while the link is down gets "Failed" at once.
//
// Knobs, for the test on the ends' thread: the link (up or down, reported to
// both started ends), the packet size it reports, scripted write results per
// end ("TryLater", "RemoteNotReady" and "Failed" lose the packet), and a
// filter per direction that may change or drop a packet.
//
// Flow control, off unless a test sets it: a queue limit per end makes it
// keep rule 10 (CanSend, "TryLater" beyond the room, counted in Refused,
// then OnSendRoom after the next result); held results ("written late")
// keep the room taken until released, all or the first few; an end whose
// owner pauses receiving (rule 11) keeps what arrives for it until it reads
// on.
//
// AbandonWrites answers, inside the call, every write whose result has not
// reached the owner (held or posted), with the result chosen for it and in
// the order of the writes: an "Ok" packet was delivered, the others were
// not. A test may make an end ignore it, as a channel that does not keep
// that rule.
//
// Header-only: only programs that link VdiCommon and iCore include it (the
// tests and the benchmarks). A misuse is a fatal assert.
// The channel must outlive both ends.

#include "VdiCommon/ILowLevelTransport.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"

#include "ESS/ErrorsSubsystem.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace TestSupport
{
    class LoopbackPacketChannel
    {
    public:
        // Changes a packet on its way (return true) or drops it (false).
        using Filter = std::function<bool(Utils::ByteArray& packet)>;

        explicit LoopbackPacketChannel(std::size_t packetSize = 1600, bool up = true)
            : m_packetSize(packetSize), m_up(up)
        {
        }

        ~LoopbackPacketChannel()
        {
            ESS_ASSERT(m_ends[0] == nullptr && m_ends[1] == nullptr);
        }

        // The factory of one end (side 0 or 1).
        VdiCommon::TranspCreationFunc Factory(int side)
        {
            return [this, side](const VdiCommon::LlEnvToCreate& env) -> std::unique_ptr<VdiCommon::ILowLevelTransport> {
                return std::make_unique<End>(*this, side, env);
            };
        }

        void SetLinkUp(bool up)
        {
            m_up = up;
            for (End* end : m_ends)
            {
                if (end != nullptr)
                {
                    end->Report();
                }
            }
        }

        // Reported at the next link change.
        void SetPacketSize(std::size_t size) { m_packetSize = size; }

        // The results of the next sends of `side`, in order; "Ok" afterwards.
        void ScriptResults(int side, std::deque<VdiCommon::SendDataRes> results) { m_script[side] = std::move(results); }

        void SetFilter(int toSide, Filter filter) { m_filter[toSide] = std::move(filter); }

        // At most `limit` packets of `side` wait for their result.
        void SetQueueLimit(int side, std::size_t limit) { m_queueLimit[side] = limit; }
        // While held, the results of `side`'s writes wait; release posts them.
        void HoldResults(int side, bool hold)
        {
            m_holdResults[side] = hold;
            if (!hold && m_ends[side] != nullptr)
            {
                m_ends[side]->ReleaseResults(SIZE_MAX);
            }
        }
        // Posts the first `count` results `side` holds; it goes on holding.
        void ReleaseResults(int side, std::size_t count)
        {
            if (m_ends[side] != nullptr)
            {
                m_ends[side]->ReleaseResults(count);
            }
        }
        // Whether `side` answers its writes at AbandonWrites (it does unless told).
        void AnswerAtAbandon(int side, bool answer) { m_answerAtAbandon[side] = answer; }
        // Packets of `side` refused for want of room.
        std::size_t Refused(int side) const { return m_refused[side]; }
        // Whether the owner of `side` has paused receiving.
        bool RecvPaused(int side) const { return m_ends[side] != nullptr && m_ends[side]->RecvPaused(); }

        // Called with the side of every SendPacket, before its result is chosen.
        std::function<void(int side)> onSend;

        std::size_t Delivered(int toSide) const { return m_delivered[toSide]; }

    private:
        class End : public VdiCommon::ILowLevelTransport, public iCore::MsgObject
        {
        public:
            End(LoopbackPacketChannel& channel, int side, const VdiCommon::LlEnvToCreate& env)
                : iCore::MsgObject(env.m_thread), m_channel(channel), m_side(side), m_events(env.m_events)
            {
                ESS_ASSERT(m_channel.m_ends[side] == nullptr);
                m_channel.m_ends[side] = this;
            }

            ~End() override { m_channel.m_ends[m_side] = nullptr; }

            void Start() override
            {
                m_started = true;
                if (m_channel.m_up)
                {
                    Report();
                }
            }

            void SendPacket(const Utils::ByteArray& packet, const VdiCommon::SendResFn& result) override
            {
                ESS_ASSERT(!packet.IsEmpty());
                ESS_ASSERT(packet.Size() <= m_channel.m_packetSize);
                if (m_channel.onSend)
                {
                    m_channel.onSend(m_side);
                }
                if (!m_channel.m_up)
                {
                    result(VdiCommon::SendDataRes::Failed);
                    return;
                }
                if (!CanSend(1))
                {
                    ++m_channel.m_refused[m_side];
                    Post(Add(result, VdiCommon::SendDataRes::TryLater, false));
                    return;
                }
                VdiCommon::SendDataRes res = VdiCommon::SendDataRes::Ok;
                std::deque<VdiCommon::SendDataRes>& script = m_channel.m_script[m_side];
                if (!script.empty())
                {
                    res = script.front();
                    script.pop_front();
                }
                if (res == VdiCommon::SendDataRes::Ok)
                {
                    m_channel.Deliver(1 - m_side, packet);
                }
                ++m_waiting;
                Pending& pending = Add(result, res, true);
                if (!m_channel.m_holdResults[m_side])
                {
                    Post(pending);
                }
            }

            void AbandonWrites() override
            {
                if (!m_channel.m_answerAtAbandon[m_side])
                {
                    return;
                }
                std::deque<Pending> unanswered;
                unanswered.swap(m_unanswered);
                for (const Pending& pending : unanswered)
                {
                    m_waiting -= pending.takesRoom ? 1 : 0;
                    pending.result(pending.res);
                }
            }

            bool CanSend(std::size_t packets) const override
            {
                const std::optional<std::size_t> limit = m_channel.m_queueLimit[m_side];
                const bool ok = !limit || m_waiting + packets <= *limit;
                if (!ok)
                {
                    m_roomOwed = true;
                }
                return ok;
            }

            void PauseRecv(bool paused) override
            {
                m_recvPaused = paused;
                while (!m_recvPaused && !m_arrived.empty())
                {
                    Receive(m_arrived.front());
                    m_arrived.pop_front();
                }
            }
            bool RecvPaused() const { return m_recvPaused; }

            void ReleaseResults(std::size_t count)
            {
                for (Pending& pending : m_unanswered)
                {
                    if (count == 0)
                    {
                        break;
                    }
                    if (!pending.posted)
                    {
                        Post(pending);
                        --count;
                    }
                }
            }

            void Report()
            {
                if (!m_started)
                {
                    return;
                }
                const bool up = m_channel.m_up;
                const std::size_t size = up ? m_channel.m_packetSize : 0;
                PutFunctor([this, up, size] { m_events.OnConnected(up, size); });
            }

            void Receive(const Utils::ByteArray& packet)
            {
                if (m_recvPaused)
                {
                    m_arrived.push_back(packet);
                    return;
                }
                PutFunctor([this, packet] { m_events.OnDataRecv(packet); });
            }

        private:
            // A write whose result has not reached the owner.
            struct Pending
            {
                std::uint64_t id;
                VdiCommon::SendResFn result;
                VdiCommon::SendDataRes res;
                bool takesRoom;  // counted in m_waiting
                bool posted;
            };

            Pending& Add(const VdiCommon::SendResFn& result, VdiCommon::SendDataRes res, bool takesRoom)
            {
                m_unanswered.push_back(Pending{m_nextId++, result, res, takesRoom, false});
                return m_unanswered.back();
            }

            void Post(Pending& pending)
            {
                pending.posted = true;
                const std::uint64_t id = pending.id;
                PutFunctor([this, id] { Answer(id); });
            }

            // Nothing when AbandonWrites answered it already.
            void Answer(std::uint64_t id)
            {
                const auto it = std::find_if(m_unanswered.begin(), m_unanswered.end(),
                                             [id](const Pending& p) { return p.id == id; });
                if (it == m_unanswered.end())
                {
                    return;
                }
                const Pending pending = *it;
                m_unanswered.erase(it);
                m_waiting -= pending.takesRoom ? 1 : 0;
                pending.result(pending.res);
                // A write that took room gives it back.
                if (pending.takesRoom && m_roomOwed)
                {
                    m_roomOwed = false;
                    m_events.OnSendRoom();
                }
            }

            LoopbackPacketChannel& m_channel;
            int m_side;
            VdiCommon::ILowLevelTransportEvents& m_events;
            bool m_started = false;
            std::size_t m_waiting = 0;     // written, result not yet reported
            mutable bool m_roomOwed = false;
            std::deque<Pending> m_unanswered;  // in the order of the writes
            std::uint64_t m_nextId = 0;
            bool m_recvPaused = false;
            std::deque<Utils::ByteArray> m_arrived;  // kept while paused
        };

        void Deliver(int toSide, const Utils::ByteArray& packet)
        {
            End* to = m_ends[toSide];
            if (to == nullptr)
            {
                return;
            }
            Utils::ByteArray copy(packet.Data(), packet.Size());
            if (m_filter[toSide] && !m_filter[toSide](copy))
            {
                return;
            }
            ++m_delivered[toSide];
            to->Receive(copy);
        }

        std::size_t m_packetSize;
        bool m_up;
        End* m_ends[2] = {nullptr, nullptr};
        std::deque<VdiCommon::SendDataRes> m_script[2];
        Filter m_filter[2];
        std::size_t m_delivered[2] = {0, 0};
        std::optional<std::size_t> m_queueLimit[2];
        bool m_holdResults[2] = {false, false};
        bool m_answerAtAbandon[2] = {true, true};
        std::size_t m_refused[2] = {0, 0};
    };
}
