/*
 * Plays one side of a loopback connection: it sends a numbered series of generated messages and
 * checks the incoming series against the same generator. The connect callback starts a chain in
 * which StartSendTimer plans one burst and SendBurst, when done, plans the next. Receiving runs
 * apart from that chain, with its own counter. Both paths lead to CheckCompleted, which reports
 * success once the two counters reach the plan.
 */
#include "ZevWebSock/tests/cpp/WsLoopbackEnd.h"

#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevWebSock/tests/cpp/WsTestMessages.h"

#include <fmt/xchar.h>

#include <algorithm>

namespace ZevWebSock::tests
{
    // Sets up everything but the socket, which the two public constructors make last, so its
    // callbacks find the other members ready.
    LoopbackEnd::LoopbackEnd(LoopbackContext& ctx, bool serverSide, const CompletedFn& completedFn)
        : m_serverSide(serverSide), m_completedFn(completedFn), m_ctx(ctx)
    {
        ESS_ASSERT(completedFn);
        const std::string& logName = serverSide ? ctx.profile.serverEndLogName : ctx.profile.clientEndLogName;
        if (!logName.empty()) m_log = std::make_unique<ZevLogV2::Log>(ZevLogV2::RootNode(), logName);
    }

    LoopbackEnd::LoopbackEnd(LoopbackContext& ctx, const WebSockOptions& options, const CompletedFn& completedFn)
        : LoopbackEnd(ctx, false, completedFn)
    {
        m_socket = std::make_unique<WebSocket>(*this, options);
    }

    LoopbackEnd::LoopbackEnd(LoopbackContext& ctx, const WebSockHandle& handle, const CompletedFn& completedFn)
        : LoopbackEnd(ctx, true, completedFn)
    {
        m_socket = std::make_unique<WebSocket>(*this, handle);
    }

    void LoopbackEnd::Fail(const std::wstring& text)
    {
        m_completedFn(false, text);
    }

    void LoopbackEnd::WsOnConnected(WebSocket& socket)
    {
        // A second pass through here would start a second chain of send timers.
        if (m_connected)
        {
            Fail(L"Socket is already connected.");
            return;
        }
        if (&socket != m_socket.get())
        {
            Fail(L"Socket owner address mismatch in WsOnConnected().");
            return;
        }
        m_connected = true;
        StartSendTimer();
    }

    void LoopbackEnd::StartSendTimer()
    {
        const LoopbackProfile& p = m_ctx.profile;
        if ((!m_ctx.endless && m_sentCount >= p.packets) || m_ctx.stopping) return;
        // Both bounds are included: 10 and 50 draw one of 41 values, 0 to 40, and give 10 to 50
        // ms.
        const unsigned pause = p.sendDelayMinMs + m_random.Next(p.sendDelayMaxMs - p.sendDelayMinMs + 1);
        // The burst remembers whether the run was endless when it was planned.
        const bool endless = m_ctx.endless;
        PutFunctor([this, endless] { SendBurst(endless); }, static_cast<int>(pause), false);
    }

    void LoopbackEnd::SendBurst(bool endless)
    {
        const LoopbackProfile& p = m_ctx.profile;
        unsigned count = p.burstMin + m_random.Next(p.burstMax - p.burstMin + 1);
        // Trims the last burst to the plan: with 10 packets, 8 sent and a draw of 5, only 2 go
        // out. The inner min keeps the unsigned subtraction from wrapping.
        if (!endless) count = std::min(count, p.packets - std::min(m_sentCount, p.packets));
        for (unsigned i = 0; i < count; ++i)
        {
            const WsData data = GetWsDataForPkgIndex(static_cast<int>(m_sentCount), p.payloadMinLen, p.payloadMaxLen);
            ++m_ctx.result.sent;
            m_socket->Send(data);
            ++m_sentCount;
        }
        // Reporting success only posts the thread's exit, so this object is still alive for the
        // next call.
        CheckCompleted();
        StartSendTimer();
    }

    void LoopbackEnd::WsOnData(WebSocket& socket, const WsData& data)
    {
        const LoopbackProfile& p = m_ctx.profile;
        if (&socket != m_socket.get())
        {
            Fail(L"Socket owner address mismatch in WsOnData().");
            return;
        }
        if (!m_ctx.endless && m_recvCount > p.packets)
        {
            Fail(L"More packages came to WsOnData() than expected.");
            return;
        }
        // The receive counter stands in for the index the sender used, so messages must arrive
        // complete and in sending order.
        if (data != GetWsDataForPkgIndex(static_cast<int>(m_recvCount), p.payloadMinLen, p.payloadMaxLen))
        {
            Fail(fmt::format(L"Wrong socket data came for data index: {} \n", m_recvCount));
            return;
        }
        ++m_recvCount;
        ++m_ctx.result.received;
        CheckCompleted();
    }

    void LoopbackEnd::WsOnError(WebSocket& socket, const WsError& error)
    {
        const std::wstring prefix = &socket != m_socket.get() ? L"Socket owner address mismatch in WsOnError().\n" : L"";
        Fail(prefix + error.ToString());
    }

    void LoopbackEnd::CheckCompleted()
    {
        // Success is reported once: the test counts reports, and a second one from this end would
        // stand for an end that hasn't finished.
        if (m_completed || m_ctx.endless) return;
        if (m_sentCount >= m_ctx.profile.packets && m_recvCount >= m_ctx.profile.packets)
        {
            m_completed = true;
            m_completedFn(true, std::wstring());
        }
    }
}
