#include "XrdpChannel.h"

#include "ZevLogV2/ZevLogNodeV2.h"

#include "LeftSockets.h"
#include "ResumableWrite.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

// xrdp's channel library ships no header: the four functions used here, as
// the WTS API documents them (DWORD and ULONG are 32-bit unsigned, BOOL is an
// int, HANDLE a pointer).
extern "C"
{
    void* WTSVirtualChannelOpenEx(std::uint32_t sessionId, const char* virtualName, std::uint32_t flags);
    int WTSVirtualChannelRead(void* channel, std::uint32_t timeoutMs, char* buffer, std::uint32_t bufferSize,
                              std::uint32_t* bytesRead);
    int WTSVirtualChannelWrite(void* channel, const char* buffer, std::uint32_t length, std::uint32_t* bytesWritten);
    int WTSVirtualChannelClose(void* channel);
}

namespace RdpDesktopPeer
{
    namespace
    {
        using VdiCommon::ChannelReadResult;
        using VdiCommon::ChannelReadStatus;
        using VdiCommon::SendDataRes;

        constexpr std::uint32_t c_currentSession = 0xFFFFFFFF;
        constexpr std::uint32_t c_staticChannel = 0;
        // What one read takes at most: the poller reads once per tick.
        constexpr std::uint32_t c_readBuffer = 64 * 1024;

        class XrdpChannelHandle : public VdiCommon::IChannelHandle
        {
        public:
            XrdpChannelHandle(void* channel, ZevLogV2::Log& log) : m_channel(channel), m_log(log), m_buffer(c_readBuffer)
            {
            }
            ~XrdpChannelHandle() override { WTSVirtualChannelClose(m_channel); }

            std::size_t GetMaxPacketSize() override { return c_xrdpPacketSize; }

            ChannelReadResult Read() override
            {
                std::uint32_t read = 0;
                if (!WTSVirtualChannelRead(m_channel, 0, m_buffer.data(), c_readBuffer, &read))
                {
                    m_log.Add(*ZevLogV2::g_info, "xrdp channel: read failed, the session's channel is gone");
                    return {ChannelReadStatus::Closed, Utils::ByteArray()};
                }
                if (read > c_readBuffer)
                {
                    m_log.Add(*ZevLogV2::g_error, "xrdp channel: read reports {} bytes into {}", read, c_readBuffer);
                    return {ChannelReadStatus::Closed, Utils::ByteArray()};
                }
                return {ChannelReadStatus::Ok, read == 0 ? Utils::ByteArray() : Utils::ByteArray(m_buffer.data(), read)};
            }

            // Never waits for xrdp to take the packet (ResumableWrite.h): the
            // library's socket does not block, and a full buffer takes part
            // of a packet or none of it. A write the library refuses is tried
            // again too; a channel that is gone shows in the next read.
            SendDataRes Write(const Utils::ByteArray& packet) override
            {
                if (!m_write.InProgress())
                {
                    if (packet.Size() > std::numeric_limits<std::uint32_t>::max())
                    {
                        return SendDataRes::Failed;
                    }
                    m_write.Start(std::vector<std::uint8_t>(packet.Data(), packet.Data() + packet.Size()));
                }
                return m_write.Continue([this](const std::uint8_t* data, std::size_t size) -> std::optional<std::size_t> {
                    std::uint32_t written = 0;
                    const int ok = WTSVirtualChannelWrite(m_channel, reinterpret_cast<const char*>(data),
                                                          static_cast<std::uint32_t>(size), &written);
                    return ok ? std::min<std::size_t>(written, size) : 0;
                });
            }

        private:
            void* m_channel;
            ZevLogV2::Log& m_log;
            DesktopPeer::ResumableWrite m_write;  // the packet on its way into the channel
            std::vector<char> m_buffer;
        };
    }

    VdiCommon::CreateChannelFn XrdpChannelFactory(const std::string& channelName)
    {
        return [channelName](ZevLogV2::Log& log) -> std::unique_ptr<VdiCommon::IChannelHandle> {
            const std::set<int> before = ChannelServerSockets();
            void* channel = WTSVirtualChannelOpenEx(c_currentSession, channelName.c_str(), c_staticChannel);
            if (channel == nullptr)
            {
                // A socket the failed open left would take the channel's data.
                if (const int left = CloseChannelServerSocketsBut(before); left > 0)
                {
                    log.Add(*ZevLogV2::g_info, "xrdp channel: closed {} socket(s) a failed open left open", left);
                }
                return nullptr;
            }
            log.Add(*ZevLogV2::g_info, "xrdp channel: '{}' opened", channelName);
            return std::make_unique<XrdpChannelHandle>(channel, log);
        };
    }
}
