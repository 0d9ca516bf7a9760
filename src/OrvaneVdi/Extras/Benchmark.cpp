/*
 * Drives one ping-pong run from transport and timer callbacks on one message thread. For the
 * sender, Connected arms the end timer and posts the first packet; OnRecvData checks each echo and
 * posts the next, so the echoes set the pace. The timer or a failed check leads to Finish, which
 * stores the result and breaks the thread, and m_finished makes later callbacks return early. The
 * responder works in OnRecvData alone and runs until its thread is broken from outside.
 */
#include "OrvaneVdi/Extras/Benchmark.h"

#include "ESS/ErrorsSubsystem.h"
#include "OrvaneVdi/Extras/BenchStop.h"
#include "Utils/QtHelpers.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

#include <boost/endian/conversion.hpp>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstring>

namespace OrvaneVdi::Extras
{
    namespace
    {
        std::wstring Bytes(std::int64_t value)
        {
            return Utils::PrefixFormat(static_cast<long>(value), 1024, 1, "%1%2").toStdWString();
        }
    }

    Benchmark::Benchmark(const CreateTranspFn& createFn, const BenchParams& params, std::wstring& result)
        : m_log(ZevLogV2::RootNode(), "Bench"), m_params(params), m_result(result), m_endTimer(getMsgThread())
    {
        m_transp = createFn(m_log, *this);
        ESS_ASSERT(m_transp);
    }

    Benchmark::~Benchmark()
    {
        // From here on a stop no longer finds this thread in the record.
        BenchStop::Unregister();
    }

    Benchmark::TId Benchmark::GetId(const Utils::ByteArray& ba)
    {
        ESS_ASSERT(ba.Size() >= sizeof(TId));
        TId id = 0;
        // Copied rather than read through a cast pointer, since the buffer need not be aligned for
        // TId; the bytes 01 02 00 00 give 513 on any host.
        std::memcpy(&id, ba.Data(), sizeof(id));
        return boost::endian::little_to_native(id);
    }

    void Benchmark::OnStateChanged()
    {
        if (!m_params.sending || m_finished)
        {
            return;
        }
        const MediaBridgeControl::MbcTranspState state = m_transp->GetState();
        // Once the run has started, any further state change counts as a failure, even another
        // Connected.
        if (m_start)
        {
            Fail(Utils::WstringToUtf8(L"Test failed, state " + state.ToString()));
            return;
        }
        if (state.state != MediaBridgeControl::TranspState::Connected)
        {
            return;
        }
        m_start = std::chrono::steady_clock::now();
        m_endTimer.Start([this] { Finish(GetResult()); }, m_params.durationSec * 1000, false);
        SendNextPacket();
    }

    void Benchmark::OnRecvData(const Utils::ByteArray& data)
    {
        if (m_finished)
        {
            return;
        }
        if (data.Size() < sizeof(TId))
        {
            if (m_params.sending)
            {
                Fail("data.Size() >= sizeof(TId)");
                return;
            }
            m_log.Add(*ZevLogV2::g_warning, "Packet of {} bytes dropped: shorter than its identifier", data.Size());
            return;
        }
        if (!m_params.sending)
        {
            m_transp->SendData(Utils::ByteArray(data.Data(), sizeof(TId)));
            return;
        }
        if (GetId(data) != m_lastSendId)
        {
            Fail("GetId(data) == m_lastSendId");
            return;
        }
        // Counts echoed packets only, so one still in flight when the timer fires is left out of
        // the byte total.
        ++m_echoCount;
        SendNextPacket();
    }

    void Benchmark::SendNextPacket()
    {
        // Posted, so that the send does not run inside the transport callback that asked for it.
        // The run may finish before the functor's turn, hence the check inside.
        PutFunctor([this] {
            if (m_finished)
            {
                return;
            }
            const Utils::ByteArray packet = PacketToSend();
            // Stored before SendData, so an echo is compared with this packet however soon it
            // arrives.
            m_lastSendId = GetId(packet);
            m_transp->SendData(packet);
        });
    }

    Utils::ByteArray Benchmark::PacketToSend()
    {
        const std::size_t size = static_cast<std::size_t>(m_params.packSizeBytes);
        Utils::ByteArray packet(size, 0);
        Platform::byte* p = packet.Data();
        for (std::size_t i = 0; i < size; ++i)
        {
            p[i] = static_cast<Platform::byte>(m_random.Next(256));
        }
        return packet;
    }

    std::wstring Benchmark::GetResult() const
    {
        ESS_ASSERT(m_start);
        const std::int64_t elapsedNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - *m_start).count();
        const std::int64_t ms = elapsedNs / 1000000;
        const std::int64_t bytes = std::int64_t(m_params.packSizeBytes) * m_echoCount;
        std::wstring text = fmt::format(L"time {:.1f} sec, send {}bytes", double(ms) / 1000.0, Bytes(bytes));
        // Below one millisecond the division would be by zero, so the speed is left out. For 5000
        // echoes of 4096 bytes in 10000 ms, 20480000 * 1000 / 10000 gives 2048000 bytes per
        // second.
        if (ms >= 1 && bytes > 0)
        {
            text += fmt::format(L"; speed {}bytes/sec", Bytes(bytes * 1000 / ms));
        }
        return text;
    }

    void Benchmark::Finish(const std::wstring& result)
    {
        m_finished = true;
        m_endTimer.Stop();
        m_result = result;
        getMsgThread().Break();
    }

    void Benchmark::Fail(const std::string& check)
    {
        m_log.Add(*ZevLogV2::g_error, check.c_str());
        Finish(Utils::Utf8ToWstring(check));
    }
}
