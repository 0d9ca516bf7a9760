#pragma once
// DesktopPeer::EchoApp: the desktop's local application for the plug-in's
// whole-client test (the role "echo"): an IWsTransp inside the program that
// is always connected, so the desktop side reports its application
// connected, and that answers every "recv" of the bridge with a "send" of
// the same data. The answer is posted, so it leaves after the bridge's
// handling of the record that brought the data.
//
// Made, used and destroyed on one message thread, the bridge manager's.

#include "OrvaneVdi/Common/IWsTransp.h"
#include "OrvaneVdi/Ws2VirtCh/WtvProtocol.h"
#include "Utils/Notification.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "iCore/MsgObject.h"

#include <cstdint>
#include <string>

namespace DesktopPeer
{
    class EchoApp : public iCore::MsgObject, public OrvaneVdi::Common::IWsTransp
    {
    public:
        explicit EchoApp(ZevLogV2::Log& parent);

        EchoApp(const EchoApp&) = delete;
        EchoApp& operator=(const EchoApp&) = delete;

        // IWsTransp: the bridge's texts arrive in Send.
        void Send(std::wstring text) override;
        Utils::NotificationHandle Subscribe(const Handler& handler) override;
        bool Connected() const override { return true; }

    private:
        void Answer(const std::wstring& data);

        ZevLogV2::Log m_log;
        Utils::Notification<IWsTransp::Event> m_events;
        OrvaneVdi::Ws2VirtCh::Protocol m_proto;
        std::uint64_t m_answered = 0;
    };
}
