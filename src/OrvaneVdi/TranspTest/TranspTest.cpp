/*
 * Streams numbered packets through a transport and keeps the window by counters alone. TrySend
 * sends one packet and posts itself again until the window closes; Receive takes the peer's
 * confirmations and starts it again. Confirmations travel in the header of data packets, and a
 * packet without payload carries them when no data may be sent. Whether m_curr is set decides the
 * path of incoming data: straight to Receive, or into m_held until OnStateChanged or DecideHeld
 * opens a session and TakeHeld replays it.
 */
#include "OrvaneVdi/TranspTest/TranspTest.h"

#include "AppUtils/AppConfig.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/FmtOutput.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

#include <boost/endian/conversion.hpp>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cstring>

namespace OrvaneVdi::TranspTest
{
    namespace
    {
        constexpr std::uint64_t c_defaultPayload = 512;
        constexpr std::uint64_t c_maxPayload = 1048576;
        constexpr int c_statusPeriodMs = 30000;
        // The peer's unconfirmed data packets that make a closed window send
        // a confirmation of its own.
        constexpr std::int64_t c_confirmAfter = 4;

        // A decimal number of 1..c_maxPayload, digits only.
        boost::optional<std::uint64_t> PayloadFromText(const std::string& text)
        {
            // Seven digits are enough for 1048576 and keep the sum below from overflowing. Leading
            // zeros count too: "00000512" has eight characters and is refused.
            if (text.empty() || text.size() > 7) return boost::none;
            std::uint64_t value = 0;
            for (char c : text)
            {
                if (c < '0' || c > '9') return boost::none;
                value = value * 10 + std::uint64_t(c - '0');
            }
            if (value < 1 || value > c_maxPayload) return boost::none;
            return value;
        }

        void PutInt(Utils::ByteArray& to, std::int32_t value)
        {
            const std::int32_t le = boost::endian::native_to_little(value);
            to.Append(&le, sizeof(le), true);
        }

        // Copied byte by byte, since the data in a packet need not be aligned for an int32.
        std::int32_t GetInt(const Platform::byte* p)
        {
            std::int32_t value = 0;
            std::memcpy(&value, p, sizeof(value));
            return boost::endian::little_to_native(value);
        }
    }

    Test::SessState::SessState(iCore::MsgThread& thread) : m_timer(thread)
    {
        // Set at construction, so a session always has the valid begin that Session::ToString
        // demands.
        m_session.m_begin = LocalNow();
    }

    Test::Test(const std::string& name, const CreateTranspFn& createFn, bool keepFactory)
        : m_payloadSize(GetPayloadSize()), m_name(name), m_log(ZevLogV2::RootNode(), "Test")
    {
        // The transport gets m_log and this object, so it is made in the body, after the members
        // are initialised. The payload size is read once here and stays the same across
        // reconnections.
        CreateTransp(createFn);
        if (keepFactory)
        {
            m_heldFactory = createFn;
        }
    }

    Test::~Test()
    {
        // Closed first, so that the running session is part of the summary below.
        CloseCurrSession();
        if (!m_closed.empty())
        {
            std::wstring all;
            for (std::size_t i = 0; i < m_closed.size(); ++i)
            {
                all += fmt::format(L"{}{}: {}", i == 0 ? L"" : L"\n", i, m_closed[i].ToString());
            }
            Print(all);
        }
        // Released by hand because m_curr, m_closed and m_held are declared after m_transp and
        // would otherwise be destroyed before it.
        m_transp.reset();
        m_heldFactory.clear();
    }

    // A missing configuration or key gives the default silently; only a value that is present but
    // unusable is worth a warning. Blanks around the number are trimmed before the check, while
    // the warning shows the text as it was.
    std::uint64_t Test::GetPayloadSize()
    {
        const char* key = "OrvTranspTestPayloadSize";
        if (!AppUtils::AppConfigInstanceInitialized())
        {
            return c_defaultPayload;
        }
        const boost::optional<std::string> text = AppUtils::AppConfigInstance().GetRawValue(key);
        if (!text)
        {
            return c_defaultPayload;
        }
        const boost::optional<std::uint64_t> size = PayloadFromText(Utils::TrimStr(*text));
        if (!size)
        {
            ZevLogV2::RootNode().Add(*ZevLogV2::g_warning, "{} '{}' is not a number from 1 to {}, {} is used", key,
                                     *text, c_maxPayload, c_defaultPayload);
            return c_defaultPayload;
        }
        return *size;
    }

    // With the default payload a data packet has 8 + 512 = 520 bytes, a confirmation 8. The two
    // numbers are written one by one to fix their byte order on the wire.
    Utils::ByteArray Test::MakePacket(std::int32_t num, std::int32_t conf, bool withPayload) const
    {
        const std::size_t payload = withPayload ? std::size_t(m_payloadSize) : 0;
        Utils::ByteArray pack(sizeof(Header) + payload);
        PutInt(pack, num);
        PutInt(pack, conf);
        if (payload > 0)
        {
            const Utils::ByteArray letters(payload, Platform::byte('x'));
            pack.Append(letters, true);
        }
        return pack;
    }

    // Reports the payload's size but does not check its bytes.
    boost::optional<Test::ParseInfo> Test::ParsePacket(const Utils::ByteArray& pack)
    {
        if (pack.IsNull() || pack.Size() < sizeof(Header))
        {
            return boost::none;
        }
        return ParseInfo{Header{GetInt(pack.Data()), GetInt(pack.Data() + 4)}, pack.Size() - sizeof(Header)};
    }

    void Test::CreateTransp(const CreateTranspFn& createFn)
    {
        ESS_ASSERT(createFn);
        // The old transport goes before the factory runs, so the two never exist together. The
        // factory must not report a state before it returns, since OnStateChanged reads m_transp.
        m_transp.reset();
        m_transp = createFn(m_log, *this);
        ESS_ASSERT(m_transp);
    }

    // Any state other than Connected counts as a disconnection.
    void Test::OnStateChanged()
    {
        const MediaBridgeControl::MbcTranspState state = m_transp->GetState();
        if (state.state == MediaBridgeControl::TranspState::Connected)
        {
            if (m_openedByData)
            {
                // This connection's session is open already.
                m_openedByData = false;
                return;
            }
            OpenSession();
            TakeHeld();
            return;
        }
        // Left set, it would make the next connection's notice pass for one already handled, and
        // no session would open.
        m_openedByData = false;
        Print(L"disconnected; state: " + state.ToString());
        CloseCurrSession();
        if (m_heldFactory)
        {
            // Posted because this is a call from the transport itself, which CreateTransp
            // destroys.
            PutFunctor([this] { CreateTransp(m_heldFactory); });
        }
    }

    void Test::OpenSession()
    {
        CloseCurrSession();
        Print(L"connected");
        // Runs only after this handler, when m_curr is set. Packets taken by TakeHeld come before
        // it too, so the first data packet already confirms them.
        PutFunctor([this] { TrySend(); });
        m_curr = std::make_unique<SessState>(getMsgThread());
        m_curr->m_timer.Start([this] { PrintStatus(); }, c_statusPeriodMs, true);
    }

    // At the start 8 - (-1) + (-1) = 8 packets may go. After numbers 0 to 7 without a confirmation
    // the result is 0, and a conf of 3 raises it to 4.
    std::int64_t Test::HowManyPacketsCanSend() const
    {
        ESS_ASSERT(m_curr);
        return c_window - std::int64_t(m_curr->m_lastSentNum) + std::int64_t(m_curr->m_lastRecvConf);
    }

    void Test::TrySend()
    {
        if (!m_curr || HowManyPacketsCanSend() <= 0)
        {
            return;
        }
        Send(Data);
        // One packet per message lets received data and the timer have their turn in between.
        // Several such chains may run at once, as Receive posts its own; each checks the window
        // and ends when it is closed.
        PutFunctor([this] { TrySend(); });
    }

    void Test::Send(PacketType type)
    {
        ESS_ASSERT(m_curr);
        const bool withPayload = type == Data;
        // The first data packet gets number 0. A confirmation takes no number, so it uses no place
        // in the window.
        const std::int32_t num = withPayload ? ++m_curr->m_lastSentNum : -1;
        const std::int32_t conf = m_curr->m_lastRecvNum;
        m_curr->m_lastSentConf = conf;
        const Utils::ByteArray pack = MakePacket(num, conf, withPayload);
        m_transp->SendData(pack);
        m_curr->m_session.m_sent.Add(static_cast<int>(pack.Size()));
        m_log.Add(*ZevLogV2::g_info, "send num {}, recv conf {}, payload {}", num, conf, withPayload);
    }

    // After number 7 was sent, a conf of 7 is accepted and 8 refused: it would open the window for
    // packets that never went out.
    std::string Test::Refusal(const Header& header, std::int32_t lastSentNum)
    {
        if (header.num < -1)
        {
            return fmt::format("num {} is below -1", header.num);
        }
        if (header.conf < -1 || header.conf > lastSentNum)
        {
            return fmt::format("conf {} is outside -1..{}", header.conf, lastSentNum);
        }
        return std::string();
    }

    void Test::OnRecvData(const Utils::ByteArray& data)
    {
        if (!m_curr)
        {
            HoldBeforeSession(data);
            return;
        }
        Receive(data);
    }

    void Test::HoldBeforeSession(const Utils::ByteArray& data)
    {
        // Only the start of a peer's session can be on its way: a valid packet
        // that confirms nothing, at most a window of them.
        const boost::optional<ParseInfo> info = ParsePacket(data);
        // Passing -1 as the last number sent refuses any conf of 0 or more, since nothing of this
        // connection has been sent yet.
        if (!info || !Refusal(info->header, -1).empty() || m_held.size() >= std::size_t(c_window))
        {
            m_log.Add(*ZevLogV2::g_warning, "recv in bad state");
            return;
        }
        m_held.push_back(data);
        // One decision serves all packets held by then, so only the first posts it.
        if (m_held.size() == 1)
        {
            // Behind the messages queued now, among them the transport's
            // notice of its connection when it is on its way.
            PutFunctor([this] { DecideHeld(); });
        }
    }

    void Test::DecideHeld()
    {
        // The connection's notice came first and took the packets into its session.
        if (m_held.empty())
        {
            return;
        }
        if (m_transp->GetStateKind() != MediaBridgeControl::TranspState::Connected)
        {
            for (std::size_t i = 0; i < m_held.size(); ++i)
            {
                m_log.Add(*ZevLogV2::g_warning, "recv in bad state");
            }
            m_held.clear();
            return;
        }
        // Connected, its notice still to come: that notice keeps this session.
        OpenSession();
        m_openedByData = true;
        TakeHeld();
    }

    void Test::TakeHeld()
    {
        std::vector<Utils::ByteArray> held;
        // Emptied before the replay, so the held list is ready for a later connection.
        held.swap(m_held);
        for (const Utils::ByteArray& data : held)
        {
            Receive(data);
        }
    }

    // A refused packet changes neither the counters nor the statistics.
    void Test::Receive(const Utils::ByteArray& data)
    {
        const boost::optional<ParseInfo> info = ParsePacket(data);
        if (!info)
        {
            m_log.Add(*ZevLogV2::g_warning, "Packet of {} bytes dropped: shorter than its header", data.Size());
            return;
        }
        const std::string refusal = Refusal(info->header, m_curr->m_lastSentNum);
        if (!refusal.empty())
        {
            m_log.Add(*ZevLogV2::g_warning, "Packet dropped: {}", refusal);
            return;
        }
        m_curr->m_session.m_recv.Add(static_cast<int>(data.Size()));
        m_log.Add(*ZevLogV2::g_info, "recv num {}, recv conf {}, payload {}", info->header.num, info->header.conf,
                  info->payloadSize);
        m_curr->m_lastRecvConf = info->header.conf;
        if (info->header.num >= 0)
        {
            // Skipped for a confirmation, whose -1 would erase what has been received so far.
            m_curr->m_lastRecvNum = info->header.num;
        }
        if (HowManyPacketsCanSend() > 0)
        {
            // TrySend stops when the window closes, so a packet that opens it must start it again.
            PutFunctor([this] { TrySend(); });
        }
        else if (std::int64_t(m_curr->m_lastRecvNum) - std::int64_t(m_curr->m_lastSentConf) >= c_confirmAfter)
        {
            // With both windows closed, neither side could confirm by data and both would wait for
            // good. If conf 3 was sent last and number 7 arrives, the difference is 4 and this
            // packet goes out; Send then records 7, so the next one waits for number 11.
            Send(ConfirmOnly);
        }
    }

    void Test::CloseCurrSession()
    {
        if (!m_curr)
        {
            return;
        }
        // A session that sent nothing is left out of the summary, even if it received packets.
        if (m_curr->m_session.m_sent.Count() != 0)
        {
            Session closed = m_curr->m_session;
            // Fixes the end now; without it the summary would measure up to the time of printing.
            closed.m_end = LocalNow();
            m_closed.push_back(closed);
        }
        m_curr.reset();
    }

    // Called by the timer inside m_curr, so there is a session to read.
    void Test::PrintStatus()
    {
        Print(m_curr->m_session.ToString());
    }

    void Test::Print(const std::wstring& text)
    {
        const std::wstring line = fmt::format(L"{}: {}", Utils::LocaleStringToUnicode(m_name), text);
        Utils::g_fmtCout.Output(line);
        m_log.Add(*ZevLogV2::g_info, line.c_str());
    }
}
