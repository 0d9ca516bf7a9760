/*
 * Runs a stop-and-wait exchange: one block is sent, its echo is gathered until it is at least as
 * long as the block, and only a match moves m_block on and sends the next. The channel's opening
 * starts the run, and m_stopped makes packets ignored before that, after a close and after a
 * mismatch.
 */
#include "NumberSender.h"

#include "NumberPlan.h"
#include "ESS/ErrorsSubsystem.h"
#include "VdiCommon/VdiServer.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

namespace DesktopPeer
{
    NumberSender::NumberSender(const VdiCommon::CreateChannelFn& channel,
                               const std::function<void(const std::string&)>& say)
        : m_log(ZevLogV2::RootNode(), "Numbers"), m_say(say), m_plan(NumberPlan())
    {
        m_channel = VdiCommon::CreateLowLevelTransport(
            {getMsgThread(), m_log, *this, [] { return boost::make_optional(PeerVdi()); }, channel});
        ESS_ASSERT(m_channel);
        m_channel->Start();
    }

    NumberSender::~NumberSender()
    {
        // The channel was given this object for its events, so it goes first, while m_echo and the
        // other state declared after it still exist.
        m_channel.reset();
    }

    void NumberSender::OnConnected(bool connected, std::size_t maxPacketSize)
    {
        m_log.Add(*ZevLogV2::g_info, "channel {}, packets up to {} bytes", connected ? "open" : "closed",
                  maxPacketSize);
        m_stopped = !connected;
        if (!connected) return;
        m_block = 0;
        m_bytes = 0;
        SendBlock();
    }

    void NumberSender::OnDataRecv(const Utils::ByteArray& packet)
    {
        if (m_stopped || m_block >= m_plan.size()) return;
        m_echo.Append(packet, true);
        const Utils::ByteArray& sent = m_plan[m_block];
        // An echo may arrive in several packets, so a shorter one waits for more; a longer one
        // goes on to the comparison and counts as wrong.
        if (m_echo.Size() < sent.Size()) return;
        if (!(m_echo == sent))
        {
            m_say("desktop-peer numbers wrong echo of block " + std::to_string(m_block));
            m_stopped = true;
            return;
        }
        m_bytes += sent.Size();
        ++m_block;
        if (m_block < m_plan.size())
        {
            SendBlock();
            return;
        }
        m_say("desktop-peer numbers echoed " + std::to_string(m_plan.size()) + " blocks, " + std::to_string(m_bytes) +
              " bytes");
    }

    void NumberSender::SendBlock()
    {
        // Emptied before the send, so that the new block's echo isn't gathered behind the old
        // one's bytes.
        m_echo = Utils::ByteArray();
        m_channel->SendPacket(m_plan[m_block], [this](const VdiCommon::SendDataRes& res) {
            if (res != VdiCommon::SendDataRes::Ok) m_log.Add(*ZevLogV2::g_warning, "block {}: {}", m_block, res.ToString());
        });
    }
}
