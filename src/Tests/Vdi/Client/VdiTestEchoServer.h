#pragma once
// Tests::Vdi::Client::VdiTestEchoServer: a diagnostic tool on the plug-in's
// packet channel. Every block that arrives is checked as a run of
// little-endian 32-bit numbers 0, 1, ... 9999 (n / 4 whole numbers a block,
// the last n % 4 bytes ignored; a number never spans two blocks), with a
// progress line after each block, and is then sent back unchanged, cut into
// pieces of at most the channel's maximum packet size.
//
// Lines go to the log node "EchoServer" and to the wide console:
//   "EchoServer starting."             the channel is made and started
//   "OnConnected: true|false"          the channel opened or closed
//   "Packet received, percent: 12.5"   after every block that did not end a run
//   "Test failed. Invalid number sequence, expected 7, actual 9."
//   "Packet received, percent: 100" and 27 '=' when 9999 arrived; the
//                                      count starts again at 0 and the rest
//                                      of that block is not checked
// A mismatch keeps the expected number, so the next block is checked against
// it; an OnConnected (either way) starts the count again. Nothing a peer
// sends ends the tool: a block that cannot be echoed (empty, or the channel
// closed before the echo ran) is skipped with an info line.
//
// Owned by the message thread it is made on (ownership by thread); the
// channel, its events, the echo and the send results all run there.

#include "Utils/ByteArray.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "VdiCommon/SendDataRes.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "iCore/MsgObject.h"

#include <cstddef>
#include <memory>
#include <string>

namespace Tests::Vdi::Client
{
    class VdiTestEchoServer : public iCore::MsgObject, public VdiCommon::ILowLevelTransportEvents
    {
    public:
        // The factory must be set (fatal "llCreateCallback"). When it makes
        // no channel the current message thread is broken at once.
        explicit VdiTestEchoServer(const VdiCommon::TranspCreationFunc& llCreateCallback);
        ~VdiTestEchoServer() override;

        VdiTestEchoServer(const VdiTestEchoServer&) = delete;
        VdiTestEchoServer& operator=(const VdiTestEchoServer&) = delete;

        // VdiCommon::ILowLevelTransportEvents
        void OnConnected(bool connected, std::size_t maxPacketSize) override;
        void OnDataRecv(const Utils::ByteArray& data) override;

    private:
        void ProcessData(const Utils::ByteArray& data);
        void Echo(const Utils::ByteArray& data);
        void SendDataRes(const VdiCommon::SendDataRes& res);
        void Output(const std::wstring& text);

        std::unique_ptr<VdiCommon::ILowLevelTransport> m_transport;
        ZevLogV2::Log m_log;
        std::size_t m_expected = 0;
        std::size_t m_maxPacketSize = 0;
    };
}
