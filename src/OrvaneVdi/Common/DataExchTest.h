#pragma once
// The whole-client test of the virtual channel ("VdiTest"): a complete client
// of the bridge runs over the real channel while its local side, normally
// the media application on the local WebSocket server, is played inside the
// process.
//
// OrvaneVdi::Common::WsTestTransp is that local side: an IWsTransp that is
// always connected and speaks the Ws2VirtCh protocol towards the bridge. Once
// the bridge reports both legs connected it sends "request_info"; each
// "response_info" (while at most 11 messages have gone) starts a chain that
// sends the numbered "send" messages 0 to 11, one every 100 to 300 ms; every
// "recv" must carry MakeData of the next expected number. When 12 have gone
// and 12 have come back the completion function runs. The far side (the
// application component in the virtual desktop) must return every payload
// unchanged and in order.
//
// An echo that differs from the expected payload (in length, content or
// order) is logged as an error ("refData == msg.m_data") and breaks the
// message thread: the test ends, the host lives on. There is no time limit:
// with echoes missing the test waits for ever.
//
// OrvaneVdi::Common::OneLegTest owns the transport and the client that an
// ExecFn builds on it, and breaks its message thread on completion.
//
// Both live on one message thread: OneLegTest is owned by that thread, the
// transport by the OneLegTest; the client built on the transport lives
// there too and calls Send there. Subscribers are notified synchronously,
// from inside the transport's own sending.

#include "OrvaneVdi/Common/IWsTransp.h"
#include "OrvaneVdi/Ws2VirtCh/WtvProtocol.h"
#include "Utils/Notification.h"
#include "Utils/Random.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "iCore/MsgObject.h"

#include <boost/function.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace OrvaneVdi::Common
{
    class WsTestTransp : public iCore::MsgObject, public IWsTransp
    {
    public:
        // Gets the side flag given to the constructor.
        using CompletedFn = boost::function<void(bool)>;

        // The log node is "WsSrv" (serverSide) or "WsCli" under parent;
        // completedFn must be set (fatal "m_completedFn").
        WsTestTransp(ZevLogV2::Log& parent, bool serverSide, const CompletedFn& completedFn);
        ~WsTestTransp() override;

        WsTestTransp(const WsTestTransp&) = delete;
        WsTestTransp& operator=(const WsTestTransp&) = delete;

        // The payload of message i: "<i> data payload", and for i a multiple
        // of 3 a suffix from Random(i): n = Next(256), then n + 2000 letters
        // 'A' + Next(10).
        static std::wstring MakeData(int i);

        // IWsTransp: Send is where the bridge's texts arrive; Connected is
        // always true; only data events are ever raised.
        void Send(std::wstring text) override;
        Utils::NotificationHandle Subscribe(const Handler& handler) override;
        bool Connected() const override;

    private:
        void ProtoSend(const std::wstring& text);
        void OnRecv(const Ws2VirtCh::MsgRecv& msg);
        void CheckCompleted();
        void StartSendTimer();
        void SendNext();

        ZevLogV2::Log m_log;
        const bool m_serverSide;
        const CompletedFn m_completedFn;
        Utils::Notification<IWsTransp::Event> m_events;
        Ws2VirtCh::Protocol m_proto;
        std::int32_t m_sentCount = 0;
        std::int32_t m_recvCount = 0;
        Utils::Random m_random;
    };

    class OneLegTest : public iCore::MsgObject
    {
    public:
        using ExecFn = boost::function<std::unique_ptr<Utils::IVirtualDestroy>(IWsTransp&)>;

        // On the message thread that will own the test; fn must be set
        // (fatal "fn") and is called once, here, with the transport.
        OneLegTest(bool serverSide, const ExecFn& fn);
        ~OneLegTest() override;

        OneLegTest(const OneLegTest&) = delete;
        OneLegTest& operator=(const OneLegTest&) = delete;

    private:
        void OnCompleted(bool);

        ZevLogV2::Log m_log;
        WsTestTransp m_transp;
        // Declared last: the client goes while the transport still exists.
        std::unique_ptr<Utils::IVirtualDestroy> m_clientObj;
    };
}
