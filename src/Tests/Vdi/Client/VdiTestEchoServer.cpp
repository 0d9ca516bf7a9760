/*
 * Checks a running count in the incoming blocks and sends them back over a channel made by the
 * caller's factory. OnDataRecv has ProcessData check a block at once and posts the echo for later;
 * Echo cuts the block and gives the pieces to the transport, whose results come back to
 * SendDataRes for the log. OnConnected sets the two values the rest depends on: the next expected
 * number and the packet size.
 */
#include "Tests/Vdi/Client/VdiTestEchoServer.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/FmtOutput.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"
#include "iCore/MsgThreadRegistry.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstdint>

namespace Tests::Vdi::Client
{
    namespace
    {
        // One run of the sequence is the numbers 0 to c_lastNumber.
        constexpr std::size_t c_lastNumber = 9999;
        // Must stay c_lastNumber + 1, or the progress lines would show a wrong share of the run.
        constexpr double c_runLength = 10000.0;

        std::uint32_t ReadLe32(const Platform::byte* p)
        {
            // Put together byte by byte, so neither alignment nor the byte order of the host
            // matters: 0F 27 00 00 gives 0x270F, which is 9999.
            return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                   std::uint32_t(p[3]) << 24;
        }
    }

    VdiTestEchoServer::VdiTestEchoServer(const VdiCommon::TranspCreationFunc& llCreateCallback)
        : iCore::MsgObject(OwnedByThread), m_log(ZevLogV2::RootNode(), "EchoServer")
    {
        ESS_ASSERT(llCreateCallback);
        m_transport = llCreateCallback(VdiCommon::LlEnvToCreate{getMsgThread(), m_log, *this});
        if (!m_transport)
        {
            m_log.Add(*ZevLogV2::g_info, "Something went wrong, cannot create Citrix env");
            getMsgThread().Break();
            return;
        }
        // Started only once m_transport is set, so that an echo caused by an early event finds the
        // channel in place.
        m_transport->Start();
        Output(L"EchoServer starting.");
    }

    VdiTestEchoServer::~VdiTestEchoServer()
    {
        // The channel logs under m_log: it goes first.
        m_transport.reset();
    }

    void VdiTestEchoServer::OnConnected(bool connected, std::size_t maxPacketSize)
    {
        Output(fmt::format(L"OnConnected: {}", connected));
        m_log.Add(*ZevLogV2::g_info, "Client side max buffer lenght: {}", maxPacketSize);
        m_expected = 0;
        // Echo reads this when it runs, not when its block arrived, so a close in between also
        // affects echoes already posted.
        m_maxPacketSize = maxPacketSize;
    }

    void VdiTestEchoServer::OnDataRecv(const Utils::ByteArray& data)
    {
        m_log.Add(*ZevLogV2::g_info, "OnDataReceived, packet size: {}", data.IsNull() ? 0 : data.Size());
        ProcessData(data);
        // The lambda holds its own ByteArray, because the caller's reference may be gone by the
        // time the posted call runs.
        PutFunctor([this, data] { Echo(data); });
    }

    void VdiTestEchoServer::ProcessData(const Utils::ByteArray& data)
    {
        // A block of 10 bytes gives 2 numbers. A null block gives 0, skips the loop and still
        // prints a progress line.
        const std::size_t count = data.IsNull() ? 0 : data.Size() / 4;
        for (std::size_t i = 0; i < count; ++i)
        {
            const std::uint32_t number = ReadLe32(data.Data() + 4 * i);
            if (number != m_expected)
            {
                Output(fmt::format(L"Test failed. Invalid number sequence, expected {}, actual {}.", m_expected,
                                   number));
                // Leaves the loop but not the method, so the progress line follows the failure:
                // with 7 expected and 9 received, m_expected stays 7 and the line shows 0.1.
                break;
            }
            ++m_expected;
            if (number == c_lastNumber)
            {
                Output(fmt::format(L"Packet received, percent: {}", 100.0));
                Output(L"===========================");
                m_expected = 0;
                // Returns instead of breaking, as the line below would report 0.0 right after the
                // reset.
                return;
            }
        }
        Output(fmt::format(L"Packet received, percent: {:.{}f}", double(m_expected) * 100.0 / c_runLength, 1));
    }

    void VdiTestEchoServer::Echo(const Utils::ByteArray& data)
    {
        // The channel takes only non-empty blocks, and a closed one has no
        // packet size to cut by.
        if (data.IsNull() || data.IsEmpty())
        {
            m_log.Add(*ZevLogV2::g_info, "Echo skipped: the block is empty");
            return;
        }
        if (m_maxPacketSize == 0)
        {
            m_log.Add(*ZevLogV2::g_info, "Echo skipped, {} bytes: the channel is closed", data.Size());
            return;
        }
        const VdiCommon::SendResFn result = [this](const VdiCommon::SendDataRes& res) { SendDataRes(res); };
        // A block of 2500 bytes at a packet size of 1000 needs three pieces, and each is sent with
        // the same result callback.
        for (const Utils::ByteArray& piece : data.SplitBySize(m_maxPacketSize))
        {
            m_transport->SendPacket(piece, result);
        }
    }

    void VdiTestEchoServer::SendDataRes(const VdiCommon::SendDataRes& res)
    {
        m_log.Add(*ZevLogV2::g_info, L"SendDataRes: {}", Utils::LocaleStringToUnicode(res.ToString()));
    }

    void VdiTestEchoServer::Output(const std::wstring& text)
    {
        m_log.Add(*ZevLogV2::g_info, text.c_str());
        Utils::g_fmtCout.Output(text);
    }
}
