#include "XrdpChannel.h"

#include "ZevLogV2/ZevLogNodeV2.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <limits>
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

            SendDataRes Write(const Utils::ByteArray& packet) override
            {
                if (packet.Size() > std::numeric_limits<std::uint32_t>::max())
                {
                    return SendDataRes::Failed;
                }
                // The library's socket does not block: a full buffer takes
                // part of a packet or none of it. The rest is offered again
                // until it is taken, for a bounded time, since a packet cut
                // short would break the stream for the peer.
                const auto size = static_cast<std::uint32_t>(packet.Size());
                const char* bytes = reinterpret_cast<const char*>(packet.Data());
                std::uint32_t sent = 0;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (sent < size)
                {
                    std::uint32_t written = 0;
                    const int ok = WTSVirtualChannelWrite(m_channel, bytes + sent, size - sent, &written);
                    if (ok && written > 0 && written <= size - sent)
                    {
                        sent += written;
                        continue;
                    }
                    if (std::chrono::steady_clock::now() >= deadline)
                    {
                        m_log.Add(*ZevLogV2::g_warning, "xrdp channel: write of {} bytes failed ({} written)", size,
                                  sent);
                        return SendDataRes::Failed;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                return SendDataRes::Ok;
            }

        private:
            void* m_channel;
            ZevLogV2::Log& m_log;
            std::vector<char> m_buffer;
        };
    }

    VdiCommon::CreateChannelFn XrdpChannelFactory(const std::string& channelName)
    {
        return [channelName](ZevLogV2::Log& log) -> std::unique_ptr<VdiCommon::IChannelHandle> {
            void* channel = WTSVirtualChannelOpenEx(c_currentSession, channelName.c_str(), c_staticChannel);
            if (channel == nullptr) return nullptr;
            log.Add(*ZevLogV2::g_info, "xrdp channel: '{}' opened", channelName);
            return std::make_unique<XrdpChannelHandle>(channel, log);
        };
    }
}
