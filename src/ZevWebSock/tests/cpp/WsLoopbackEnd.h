#pragma once
// One end of one connection of the WebSocket loopback test (WsLoopback.h):
// a client that connects with the given options, or the server side of an
// accepted connection. Once connected it sends its planned messages in
// bursts, with pauses drawn from its own generator (seed 1, so every end
// draws the same sequence), and compares every message it receives with the
// one it expects next. It reports once through its completion function:
// success when it has sent and received the whole plan (single pass only),
// or the first failure it meets (a failure report changes nothing; the run
// ends anyway).
//
// Made, used and destroyed on the test's message thread; owned by the test.
// The shared run state (LoopbackContext) outlives it.

#include "Utils/Random.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevWebSock/IWebSockEvents.h"
#include "ZevWebSock/WebSocket.h"
#include "ZevWebSock/tests/cpp/WsLoopback.h"
#include "iCore/MsgObject.h"

#include <boost/function.hpp>

#include <memory>

namespace ZevWebSock::tests
{
    // What the test and all its ends share; only the test thread touches it
    // while the run lasts.
    struct LoopbackContext
    {
        const LoopbackProfile& profile;
        LoopbackResult result;
        // Cleared when an endless run is told to end.
        bool endless = false;
        // No new bursts are scheduled.
        bool stopping = false;
    };

    class LoopbackEnd : public iCore::MsgObject, public IWebSockEvents
    {
    public:
        // ok, and the failure's text (empty on success). Must not be empty
        // (fatal "completedFn").
        using CompletedFn = boost::function<void(bool ok, const std::wstring& error)>;

        LoopbackEnd(LoopbackContext& ctx, const WebSockOptions& options, const CompletedFn& completedFn);
        LoopbackEnd(LoopbackContext& ctx, const WebSockHandle& handle, const CompletedFn& completedFn);

        bool ServerSide() const { return m_serverSide; }

    private:
        LoopbackEnd(LoopbackContext& ctx, bool serverSide, const CompletedFn& completedFn);

        void WsOnConnected(WebSocket& socket) override;
        void WsOnData(WebSocket& socket, const WsData& data) override;
        void WsOnError(WebSocket& socket, const WsError& error) override;

        void StartSendTimer();
        void SendBurst(bool endless);
        void CheckCompleted();
        void Fail(const std::wstring& text);

        // The profile's node for this kind of end, if it names one.
        std::unique_ptr<ZevLogV2::Log> m_log;
        bool m_connected = false;
        bool m_completed = false;
        const bool m_serverSide;
        Utils::Random m_random;
        const CompletedFn m_completedFn;
        LoopbackContext& m_ctx;
        unsigned m_sentCount = 0;
        unsigned m_recvCount = 0;
        std::unique_ptr<WebSocket> m_socket;
    };
}
