#pragma once
// DesktopPeer::NumberSender: the desktop half of the plug-in's channel echo
// server (the role "numbers"). On the desktop-side channel server (no
// session transport: raw packets of at most 1600 bytes) it sends the blocks
// of NumberPlan one at a time, each once the previous one has come back
// whole, and compares every echo with what it sent. It reports on standard
// output through `say`:
//
//   desktop-peer numbers echoed <blocks> blocks, <bytes> bytes   all came back equal
//   desktop-peer numbers wrong echo of block <i>                 an echo differed;
//                                                                nothing more is sent
//
// The channel's opening (again) starts the plan from its first block.
//
// Made, used and destroyed on one message thread; the channel reports there.

#include "PeerTransport.h"
#include "Utils/ByteArray.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "iCore/MsgObject.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DesktopPeer
{
    class NumberSender : public iCore::MsgObject, public VdiCommon::ILowLevelTransportEvents
    {
    public:
        NumberSender(const VdiCommon::CreateChannelFn& channel, const std::function<void(const std::string&)>& say);
        ~NumberSender() override;

        NumberSender(const NumberSender&) = delete;
        NumberSender& operator=(const NumberSender&) = delete;

        // VdiCommon::ILowLevelTransportEvents
        void OnConnected(bool connected, std::size_t maxPacketSize) override;
        void OnDataRecv(const Utils::ByteArray& packet) override;

    private:
        void SendBlock();

        ZevLogV2::Log m_log;
        const std::function<void(const std::string&)> m_say;
        const std::vector<Utils::ByteArray> m_plan;
        std::unique_ptr<VdiCommon::ILowLevelTransport> m_channel;
        std::size_t m_block = 0;       // the block in flight, or m_plan.size() when done
        Utils::ByteArray m_echo;       // what came back of it so far
        std::size_t m_bytes = 0;       // bytes echoed in the blocks done
        bool m_stopped = true;
    };
}
