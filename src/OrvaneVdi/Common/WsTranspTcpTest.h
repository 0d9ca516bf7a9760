#pragma once
// OrvaneVdi::Common::WsTranspTcpTest: a stand-in for the bridge's transport
// towards the local media application that never connects and delivers
// nothing; instead, after a delay, it starts a TCP echo server (127.0.0.1 at
// the given port, 0: a port the system chooses). The client builds it in
// place of its local WebSocket server when the configuration asks for the
// TCP echo test, so that the bridge's local leg stays down while the echo
// server serves TCP clients.
//
// Values it cannot use are refused with one warning each, never fatally: a
// port outside 0..65535 gives a system-chosen port, a delay above the timer
// maximum starts the server at once, and a port that cannot be listened on
// leaves no server (the echo server has logged why).
//
// Made, used and destroyed on one running iCore::MsgThread, owned by its
// creator; a start still pending at destruction never runs.

#include "OrvaneVdi/Common/IWsTransp.h"
#include "Utils/IBasicInterface.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "iCore/MsgObject.h"

#include <memory>

namespace OrvaneVdi::Common
{
    class WsTranspTcpTest : public iCore::MsgObject, public IWsTransp
    {
    public:
        WsTranspTcpTest(ZevLogV2::Log& log, int delayMs, int port);
        ~WsTranspTcpTest() override;

        void Send(std::wstring text) override;
        Utils::NotificationHandle Subscribe(const Handler& handler) override;
        bool Connected() const override;

    private:
        void Start(int port);

        ZevLogV2::Log m_log;
        std::unique_ptr<Utils::IVirtualDestroy> m_test;
    };
}
