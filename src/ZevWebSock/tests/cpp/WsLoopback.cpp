/*
 * Runs a WebSocket server and its clients against each other on one message thread and turns what
 * happens into a pass or a failure text. The constructor starts the server and sets the timers;
 * once the server reports its port, the clients are made, and an accepted connection adds a server
 * end. The ends report back through a completion function: a failure, or the last success, posts a
 * break of the thread. The test is then deleted, its destructor adds the leak check to the shared
 * result, and RunLoopback returns that result.
 */
#include "ZevWebSock/tests/cpp/WsLoopback.h"

#include "Platform/PlatformConsole.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevWebSock/IWebSockSrvEvents.h"
#include "ZevWebSock/WebSocketSrv.h"
#include "ZevWebSock/WorkStats.h"
#include "ZevWebSock/WsSslConfig.h"
#include "ZevWebSock/tests/cpp/EntryThread.h"
#include "ZevWebSock/tests/cpp/WsLoopbackEnd.h"

#include <fmt/xchar.h>

#include <vector>

namespace ZevWebSock::tests
{
    namespace
    {
        // The test object: the server and every end, on the test thread,
        // which deletes it when it stops.
        class LoopbackTest : public IWebSockSrvEvents, public iCore::MsgObject
        {
        public:
            explicit LoopbackTest(LoopbackContext& ctx)
                : iCore::MsgObject(OwnedByThread), m_log(ZevLogV2::RootNode(), ctx.profile.logName), m_ctx(ctx)
            {
                const LoopbackProfile& p = ctx.profile;
                if (p.logPlan)
                {
                    m_log.Add(*ZevLogV2::g_info, "{} cfg: {}, use default config: {}", p.logName,
                              GetDefaultSockSrvSslConfig() != nullptr, p.carrySslConfig);
                }
                // Port 0 leaves the choice to the system, so the clients can't be made here; they
                // wait for WsOnStartListen, which brings the real port.
                m_server = std::make_unique<WebSocketSrv>(
                    *this, WebSockSrvOptions(ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 0), p.serverName, {}));
                m_ctx.result.passed = false;
                if (m_ctx.endless)
                {
                    // An endless run arms no time limit, because this branch returns before that
                    // step. The time-out is given in seconds, so a timeoutSec of 30 becomes 30000
                    // ms.
                    PutFunctor([this] { if (Platform::KeyWasPressed() > 0) DelayedExit(1000); }, 500, true);
                    if (p.timeoutSec > 0) PutFunctor([this] { DelayedExit(2000); }, p.timeoutSec * 1000, false);
                    if (p.timeoutSec < 0) PutFunctor([this] { DelayedExit(2000); });
                    return;
                }
                if (p.logPlan)
                {
                    m_log.Add(*ZevLogV2::g_info, "Running timer '{}' ms to fail if exceeded...", p.timeLimitMs);
                }
                // A single pass that hasn't ended by then fails here. A timeLimitMs of 60000 stays
                // 60000 ms in a plain build and becomes 480000 ms under a sanitizer (factor 8).
                PutFunctor([this] { Stop(L"Test failed with timeout."); }, p.timeLimitMs * c_sanitizerSlowdown, false);
            }

            ~LoopbackTest() override
            {
                // The ends and the server go first, because the statistics taken next count the
                // sockets left on this thread, and a remaining one fails the run.
                m_transports.clear();
                m_server.reset();
                const WorkStats stats = FinalizeThreadApi(false);
                if (!stats.m_filled || stats.m_sockets > 0)
                {
                    // Overrides a pass recorded earlier; the report is appended so that an earlier
                    // failure text survives.
                    m_ctx.result.passed = false;
                    m_ctx.result.error += fmt::format(L"\n{} \n", Utils::LocaleStringToUnicode(stats.ToString(false)));
                }
                if (m_ctx.profile.logStopsAndStatsName)
                {
                    m_log.Add(*ZevLogV2::g_info, "WorkStats {}", stats.ToString(true));
                }
                else
                {
                    m_log.Add(*ZevLogV2::g_info, stats.ToString(true).c_str());
                }
            }

        private:
            void WsOnStartListen(WebSocketSrv&, const ZevNet::HostAddr& addr) override
            {
                const LoopbackProfile& p = m_ctx.profile;
                if (p.logListenAddr)
                {
                    m_log.Add(*ZevLogV2::g_info, "Start listening '{}'", addr.ToString());
                }
                else
                {
                    m_log.Add(*ZevLogV2::g_info, "Start listening");
                }
                WebSockOptions options;
                options.m_addr = ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, addr.Port());
                if (p.carrySslConfig) options.m_sslCfg = GetDefaultSockSslConfig();
                // Room for both ends of each connection: 3 connections make 6 entries.
                m_transports.reserve(p.connections * 2);
                for (unsigned i = 0; i < p.connections; ++i)
                {
                    m_transports.push_back(std::make_unique<LoopbackEnd>(m_ctx, options, MakeCompletedFn()));
                }
            }

            void WsOnNewConnection(WebSocketSrv&, const WebSockHandle& handle) override
            {
                m_log.Add(*ZevLogV2::g_info, "New connection");
                unsigned serverEnds = 0;
                for (const auto& end : m_transports) serverEnds += end->ServerSide() ? 1 : 0;
                // One connection beyond the plan is still taken.
                if (serverEnds > m_ctx.profile.connections)
                {
                    Stop(L"Too many server connections.");
                    return;
                }
                m_transports.push_back(std::make_unique<LoopbackEnd>(m_ctx, handle, MakeCompletedFn()));
            }

            void WsOnServerError(WebSocketSrv&, const WsError& error) override
            {
                m_log.Add(*ZevLogV2::g_info, L"Error: {}", error.ToString());
                Stop(error.ToString());
            }

            LoopbackEnd::CompletedFn MakeCompletedFn()
            {
                return [this](bool ok, const std::wstring& error) { OnCompleted(ok, error); };
            }

            void OnCompleted(bool ok, const std::wstring& error)
            {
                if (!ok)
                {
                    Stop(error);
                    return;
                }
                if (m_transports.size() < m_completedCount)
                {
                    Stop(L"Completed more sockets than exist.");
                    return;
                }
                ++m_completedCount;
                // The clients are all in m_transports from the start, and a client can't complete
                // before its server end exists and has sent its plan. So the count doesn't reach
                // the size early: with 2 connections the pass comes at the fourth report.
                if (m_completedCount < m_transports.size()) return;
                m_ctx.result.passed = true;
                AsyncExit();
            }

            // The run ends with this failure (a pass already recorded stays).
            void Stop(const std::wstring& text)
            {
                if (m_ctx.profile.logStopsAndStatsName)
                {
                    m_log.Add(*ZevLogV2::g_warning, L"StopWithMessage: {}", text);
                }
                m_ctx.result.error = text;
                AsyncExit();
            }

            void DelayedExit(int delayMs)
            {
                // Stops the planning of new bursts at once, while a burst already scheduled still
                // runs; the delay leaves time for messages under way to arrive.
                m_ctx.stopping = true;
                PutFunctor(
                    [this]
                    {
                        // An endless run has no plan to complete, so reaching this point counts as
                        // the pass; the leak check in the destructor can still take it back.
                        m_ctx.endless = false;
                        m_ctx.result.passed = true;
                        AsyncExit();
                    },
                    delayMs, false);
            }

            void AsyncExit()
            {
                // Posted, not called directly: the caller may be an end inside its socket's
                // callback, which then returns before the thread stops and the ends are destroyed.
                PutFunctor([this] { getMsgThread().Break(); });
            }

            ZevLogV2::Log m_log;
            // Lives on the stack of RunLoopback, which waits there until this thread has ended.
            LoopbackContext& m_ctx;
            // Successful reports so far; the pass comes when it equals the size of m_transports.
            std::size_t m_completedCount = 0;
            std::unique_ptr<WebSocketSrv> m_server;
            // The clients first, then the server ends in the order they were accepted.
            std::vector<std::unique_ptr<LoopbackEnd>> m_transports;
        };
    }

    LoopbackResult RunLoopback(const LoopbackProfile& profile)
    {
        // The endless flag is copied because the run clears it, and the profile is const.
        LoopbackContext ctx{profile, {}, profile.endless, false};
        // No delete is needed, as the thread owns the object. The call blocks until the thread has
        // ended, so the result read below already holds the destructor's verdict.
        RunOnOwnThread(profile.threadName, [&ctx](iCore::MsgThread&) { new LoopbackTest(ctx); });
        return ctx.result;
    }
}
