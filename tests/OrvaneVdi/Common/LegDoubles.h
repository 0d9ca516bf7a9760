#pragma once
// Stand-ins around a WebSocket leg, for tests that drive it alone on one
// thread:
//  - ScriptedTransp: a transport whose events the test raises itself; it
//    records the texts sent and the reading paused or resumed, and says it
//    is connected while `connected` is set;
//  - SilentOwner: an owner that takes everything and says nothing.

#include "OrvaneVdi/Common/IWsLegEvents.h"
#include "OrvaneVdi/Common/IWsTransp.h"

#include <string>
#include <vector>

namespace BridgeTest
{
    class ScriptedTransp : public OrvaneVdi::Common::IWsTransp
    {
    public:
        void Send(std::wstring text) override { sent.push_back(std::move(text)); }
        Utils::NotificationHandle Subscribe(const Handler& handler) override
        {
            return m_subscribers.CreateHandle(handler);
        }
        bool Connected() const override { return connected; }
        void PauseRecv(bool paused) override { pauses.push_back(paused); }
        void Raise(const Event& event) { m_subscribers.NotifyAll(event); }

        bool connected = true;
        std::vector<std::wstring> sent;
        std::vector<bool> pauses;

    private:
        Utils::Notification<const Event&> m_subscribers;
    };

    class SilentOwner : public OrvaneVdi::Common::IWsLegEvents
    {
    public:
        void WsOnStateChanged(const StateInfo&) override {}
        void WsOnData(const OrvaneVdi::Ws2VirtCh::Message&) override {}
        void WsOnBacklog(bool) override {}
    };
}
