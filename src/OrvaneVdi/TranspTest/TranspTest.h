#pragma once
// OrvaneVdi::TranspTest::Test: a throughput test of a byte transport. From
// every connection of the transport (a session) it streams numbered data
// packets to the peer under a window of 8 unconfirmed packets, confirms the
// peer's packets, and counts what it sends and receives. The peer runs the
// same exchange.
//
// Packet, both ways: int32 num (LE; -1 in a confirmation-only packet), int32
// conf (LE; the last data number received from the peer, -1 for none), then
// for a data packet the payload: payload-size bytes 'x'. The payload size is
// the configuration's "OrvTranspTestPayloadSize" (1..1048576; absent or bad:
// 512, a bad value with one warning).
//
// A session opens at the transport's notice of its connection. Data while no
// session is open can only be the start of the peer's session when it is a
// valid packet that confirms nothing (at most a window of them): such a
// packet waits behind the messages queued at its arrival, since the session
// transport may deliver the peer's first packets before its posted notice of
// the connection. The notice then takes it into the new session; without
// one, a transport that is connected by then opens the session for it (its
// notice, still to come, opens no second one). Anything else while no
// session is open, such as a late packet after a disconnection, is dropped
// with the warning "recv in bad state" and sends nothing.
// A peer's packet that cannot be right is dropped with a warning and does
// not end anything: shorter than the header, a num below -1, or a conf
// outside [-1, the last number sent]. All window arithmetic is 64-bit.
//
// Every line it prints ("<name>: <text>": connected, disconnected, the
// status every 30 s, the summary of all sessions at destruction) goes to
// the console and, at info level, to its log node "Test" under the root.
//
// Lives on one message thread, owned by it (made there in thread-owned
// mode); the transport is made and reports there too.

#include "MediaBridgeControl/IMbcTransp.h"
#include "OrvaneVdi/TranspTest/TranspSession.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgTimerEx.h"

#include <boost/function.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace OrvaneVdi::TranspTest
{
    class Test : iCore::MsgObjectThreadOwned, public MediaBridgeControl::IMbcTranspEvents
    {
    public:
        using CreateTranspFn = boost::function<std::unique_ptr<MediaBridgeControl::IMbcTransp>(
            ZevLogV2::Log&, MediaBridgeControl::IMbcTranspEvents&)>;

        struct Header
        {
            std::int32_t num;
            std::int32_t conf;
        };
        struct ParseInfo
        {
            Header header;
            std::size_t payloadSize;
        };
        enum PacketType
        {
            Data = 0,
            ConfirmOnly = 1,
        };

        static constexpr int c_window = 8;

        // keepFactory: the transport is made again after each disconnection.
        Test(const std::string& name, const CreateTranspFn& createFn, bool keepFactory);
        ~Test() override;

        static std::uint64_t GetPayloadSize();
        // Empty for a packet shorter than the header.
        static boost::optional<ParseInfo> ParsePacket(const Utils::ByteArray& pack);

        void OnStateChanged() override;
        void OnRecvData(const Utils::ByteArray& data) override;

    private:
        struct SessState
        {
            explicit SessState(iCore::MsgThread& thread);

            iCore::MsgTimerEx m_timer;
            std::int32_t m_lastSentNum = -1;
            std::int32_t m_lastRecvConf = -1;
            std::int32_t m_lastRecvNum = -1;
            std::int32_t m_lastSentConf = -1;
            Session m_session;
        };

        Utils::ByteArray MakePacket(std::int32_t num, std::int32_t conf, bool withPayload) const;
        void CreateTransp(const CreateTranspFn& createFn);
        void OpenSession();
        std::int64_t HowManyPacketsCanSend() const;
        void TrySend();
        void Send(PacketType type);
        // Data while no session is open (above).
        void HoldBeforeSession(const Utils::ByteArray& data);
        void DecideHeld();
        void TakeHeld();
        void Receive(const Utils::ByteArray& data);
        // The reason a parsed packet is refused, or empty, after lastSentNum
        // was sent.
        static std::string Refusal(const Header& header, std::int32_t lastSentNum);
        void CloseCurrSession();
        void PrintStatus();
        void Print(const std::wstring& text);

        const std::uint64_t m_payloadSize;
        const std::string m_name;
        ZevLogV2::Log m_log;
        std::unique_ptr<MediaBridgeControl::IMbcTransp> m_transp;
        CreateTranspFn m_heldFactory;
        std::unique_ptr<SessState> m_curr;
        std::vector<Session> m_closed;
        // Data while no session is open, in order of arrival.
        std::vector<Utils::ByteArray> m_held;
        // The open session was opened for data that came before the
        // transport's notice of its connection; that notice keeps it.
        bool m_openedByData = false;
    };
}
