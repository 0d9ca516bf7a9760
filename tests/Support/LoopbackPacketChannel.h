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
// Header-only: only programs that link VdiCommon and iCore include it (the
// tests and the benchmarks). A misuse is a fatal assert.
// The channel must outlive both ends.

#include "VdiCommon/ILowLevelTransport.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"

#include "ESS/ErrorsSubsystem.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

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
                PutFunctor([result, res] { result(res); });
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
                PutFunctor([this, packet] { m_events.OnDataRecv(packet); });
            }

        private:
            LoopbackPacketChannel& m_channel;
            int m_side;
            VdiCommon::ILowLevelTransportEvents& m_events;
            bool m_started = false;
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
    };
}
