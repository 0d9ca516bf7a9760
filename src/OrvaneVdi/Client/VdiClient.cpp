// The client object graph: one VdiClient per client, living on its message
// thread, and the holder that starts and ends that thread.

#include "OrvaneVdi/Client/ExecClient.h"

#include "AppUtils/AppConfig.h"
#include "CrashReporterTestUtils/CrashFromConfig.h"
#include "ESS/ErrorsSubsystem.h"
#include "MediaBridgeControl/ShMemTransp.h"
#include "MediaBridgeControl/TcpTransp.h"
#include "OrvaneVdi/Client/JsLaunch/JsMediaHandle.h"
#include "OrvaneVdi/Client/JsLaunch/JsRelaunchRule.h"
#include "OrvaneVdi/Client/ListenAddress.h"
#include "VMware/Client/VMwareClientTransport.h"
#include "OrvaneVdi/Common/CfgParams.h"
#include "OrvaneVdi/Common/Manager.h"
#include "OrvaneVdi/Common/WsTranspSrv.h"
#include "OrvaneVdi/Common/WsTranspTcpTest.h"
#include "OrvaneVdi/Extras/WsSockPing.h"
#include "Platform/PlatformConsole.h"
#include "Utils/FuncRAII.h"
#include "Utils/StringUtils.h"
#include "UtilsHL/iCoreWaitLoop.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"
#include "ZevNet/Addr.h"
#include "ZevNet/HostAddr.h"
#include "ZevWebSock/WorkStats.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadRegistry.h"
#include "iCore/ThreadRunnerFunc.h"

#include <iostream>

namespace OrvaneVdi::Client
{
    namespace
    {
        using Common::g_cfg;

        // What a client connects to and whether it runs standalone. The remote side is settled
        // here, before the client exists: the caller's address or shared memory name first, then
        // the configured server. If both stay empty, CreateTranspot takes the VMware channel.
        struct Params
        {
            Params(const ZevNet::HostAddr& srvAddr, const std::string& shMemName, Common::IWsTransp* wsTransp,
                   bool standalone)
                : m_srvAddr(srvAddr), m_shMemName(shMemName), m_wsTransp(wsTransp), m_standalone(standalone)
            {
                // The configuration counts only when the caller named no target, so an explicit
                // address or name is not overridden by it.
                if (m_srvAddr.IsEmpty() && m_shMemName.empty())
                {
                    m_srvAddr = ConfiguredServer();
                }
                if (m_standalone)
                {
                    // A standalone client must have a target by now, since CreateTranspot would
                    // otherwise turn to the VMware channel.
                    ESS_ASSERT(!m_srvAddr.IsEmpty() || !m_shMemName.empty());
                }
            }

            // Wins over m_shMemName when both are set, see CreateTranspot.
            ZevNet::HostAddr m_srvAddr;
            std::string m_shMemName;
            // Not owned, and copied as a bare pointer with the struct: the transport must outlive
            // the client. Null lets the client make its own.
            Common::IWsTransp* m_wsTransp;
            bool m_standalone;

        private:
            // "OrvVdiCliTcpServer" as host:port. A text that is no address is
            // refused with an error line: the client keeps its usual channel.
            static ZevNet::HostAddr ConfiguredServer()
            {
                const auto text = g_cfg.Get(&Common::CfgParams::m_orvVdiCliTcpServer);
                if (!text)
                {
                    return ZevNet::HostAddr();
                }
                try
                {
                    const ZevNet::Addr addr(*text, std::string());
                    if (ZevNet::HostAddr::IsConsistent(addr.m_host, std::string(), addr.m_port))
                    {
                        return ZevNet::HostAddr(addr.m_host, addr.m_port);
                    }
                    ZevLogV2::RootNode().Add(*ZevLogV2::g_error,
                                             "OrvVdiCliTcpServer '{}' refused: a host and a port up to 65535 needed",
                                             *text);
                }
                catch (const std::exception& e)
                {
                    ZevLogV2::RootNode().Add(*ZevLogV2::g_error, "OrvVdiCliTcpServer '{}' refused: {}", *text,
                                             e.what());
                }
                return ZevNet::HostAddr();
            }
        };

        // The node "cout" of the status texts, kept until the process ends.
        ZevLogV2::Log& CoutLog()
        {
            static auto* log = new ZevLogV2::Log(ZevLogV2::RootNode(), "cout");
            return *log;
        }

        // Joins the local leg (m_ownWsTransp or the caller's transport) to the remote leg that
        // CreateTranspot makes, with the manager between them. Its callbacks capture this without
        // a guard, so what holds them must not outlive the client.
        class VdiClient : public iCore::MsgObject
        {
        public:
            // The order matters: the local transport is chosen first because the manager takes a
            // reference to it, and the manager comes last among the legs because its callbacks use
            // the other members.
            VdiClient(const Params& params, ThreadOwnershipMode mode)
                : iCore::MsgObject(mode),
                  m_params(params),
                  m_log(ZevLogV2::RootNode(), "VdiClient"),
                  m_waitLoop(UtilsHL::WaitParams{
                      [](const std::string& text) { ZevLogV2::RootNode().Add(*ZevLogV2::g_info, text.c_str()); },
                      true, {}})
            {
                if (g_cfg->m_orvWebRtcMode)
                {
                    // This library has no WebRTC endpoint.
                    m_log.Add(*ZevLogV2::g_warning, "WebRTC mode is not supported!");
                }
                Common::IWsTransp* wsTransp = m_params.m_wsTransp;
                // The caller's transport goes first, then the echo test, then the listening
                // server. The test is on the option's presence and not its value, so a configured
                // delay of 0 also selects the echo test.
                const auto echoDelayMs = g_cfg.Get(&Common::CfgParams::m_orvWsTcpEchoDelayMs);
                if (!wsTransp && echoDelayMs)
                {
                    // The TCP echo test: the local leg stays down, no media
                    // application is launched.
                    m_ownWsTransp = std::make_unique<Common::WsTranspTcpTest>(m_log, *echoDelayMs,
                                                                              g_cfg->m_orvWsTcpEchoPort);
                    wsTransp = m_ownWsTransp.get();
                }
                if (!wsTransp)
                {
                    auto server = std::make_unique<Common::WsTranspSrv>(m_log, ListenOptions(), Common::PortSet());
                    // Subscribed before the manager gets the server, so that the listening event,
                    // which launches the media application, is not missed once the manager works
                    // with it. The handle is declared after m_ownWsTransp and is therefore
                    // released before the server goes.
                    m_listenSubscription = server->Subscribe([this](const Common::IWsTransp::Event& event)
                                                             { OnServerEvent(event); });
                    m_ownWsTransp = std::move(server);
                    wsTransp = m_ownWsTransp.get();
                }
                // Keeps references to m_log and the transport, so both must live longer than the
                // manager.
                m_manager = std::make_unique<Common::Manager>(Common::MngParams{
                    false, m_log, *wsTransp,
                    [this](ZevLogV2::Log& log, MediaBridgeControl::IMbcTranspEvents& events)
                    { return CreateTranspot(log, events); },
                    [](const std::string& text) { Print(text); },
                    [this](const Common::MngEvent&) { ManagerEvent(); }});
                UtilsHL::WaitItems items;
                // Only a standalone client includes its parent in the wait; inside the plug-in the
                // host decides when the client ends.
                items.parent = m_params.m_standalone;
                auto waitItems = UtilsHL::GetWaitItems(items);
                m_waitLoop.Wait(waitItems);
                if (g_cfg->m_runWsPing)
                {
                    // Inside the plug-in: no peer is started and the console
                    // is left alone; a failing peer is only dropped.
                    m_log.Add(*ZevLogV2::g_info, "WsPingTest activated");
                    m_pingServer = std::make_unique<Extras::WsPing::Server>(true);
                }
            }

        private:
            // Takes the option as raw text and leaves its parsing to ListenOptionsFromText. A text
            // that throws there costs only the custom address: the client still listens, on the
            // default one.
            ZevWebSock::WebSockSrvOptions ListenOptions()
            {
                const std::string key =
                    AppUtils::CfgExtSect<Common::CfgParams>::GetMemberName(&Common::CfgParams::m_orvVdiWebSocketListenPort);
                const auto text = AppUtils::AppConfigInstance().GetRawValue(key);
                try
                {
                    return ListenOptionsFromText(text);
                }
                catch (const std::exception& e)
                {
                    m_log.Add(*ZevLogV2::g_error, "{} '{}' refused, listening on the default address: {}", key,
                              text.value_or(std::string()), e.what());
                    return ListenOptionsFromText(boost::none);
                }
            }

            // The media application needs the port, which is known only once the server listens.
            // Other events are ignored.
            void OnServerEvent(const Common::IWsTransp::Event& event)
            {
                if (const auto* listening = std::get_if<Common::IWsTransp::EvStartListening>(&event))
                {
                    // Kept because a relaunch has no event to take the port from.
                    m_jsPort = listening->addr.Port();
                    ExecJsMedia(m_jsPort);
                }
            }

            void ExecJsMedia(int port)
            {
                // The old handle must be gone before the new one is made; the assignment alone
                // would create the new one first and let the two overlap for a moment.
                m_jsMedia.reset();
                m_jsMedia = CreateJsMediaHandle(JsMediaParams{m_log, port,
                                                              [this](const std::wstring& text) { JsMediaError(text); }});
            }

            // Ends in one of three ways: the error is ignored, the client is asked to exit, or the
            // media application is launched again on the same port.
            void JsMediaError(const std::wstring& text)
            {
                const bool ignore = g_cfg->m_orvVdiJsIgnoreErrors;
                m_log.Add(*ZevLogV2::g_error, L"JsMediaHandle error '{}', ignored {}", text, ignore);
                if (ignore)
                {
                    return;
                }
                // The standalone test comes first, so a standalone client exits on its first
                // failure without asking the rule. OnFailure records the failure as well as
                // judging it, so call it once per failure.
                if (m_params.m_standalone || m_lastJsFailure.OnFailure() == JsRelaunchRule::Decision::Exit)
                {
                    RequestExit();
                    return;
                }
                // Put off to a later turn of the message thread: ExecJsMedia destroys the current
                // handle, and this code may still be running inside that handle's error callback.
                PutFunctor([this]
                {
                    m_log.Add(*ZevLogV2::g_info, "goinig to relaunch JsMedia...");
                    ExecJsMedia(m_jsPort);
                });
            }

            void RequestExit() { m_waitLoop.Event(UtilsHL::WaitEventType::RequestExit); }

            // The kind of event is dropped by the caller, so any manager event ends a standalone
            // client. In the plug-in it is ignored here and the client stays.
            void ManagerEvent()
            {
                if (!m_params.m_standalone)
                {
                    return;
                }
                m_log.Add(*ZevLogV2::g_warning, "Exiting by error in manager");
                RequestExit();
            }

            // Goes to the console and the log, as a client inside a host may have no visible
            // console. It is static, so the manager's callback for it needs no client pointer.
            static void Print(const std::string& text)
            {
                std::cout << text << std::endl;
                CoutLog().Add(*ZevLogV2::g_info, text.c_str());
            }

            // Called by the manager to make the remote leg. With no target it is the VMware
            // channel; with an address it is TCP, even if a shared memory name is set too; with a
            // name alone it is shared memory.
            Common::TranspResult CreateTranspot(ZevLogV2::Log& log, MediaBridgeControl::IMbcTranspEvents& events)
            {
                if (m_params.m_srvAddr.IsEmpty() && m_params.m_shMemName.empty())
                {
                    return CreateVmwareClientTransp(log, events);
                }
                // Applies to each client with a TCP or shared memory target, including one whose
                // address came from the configuration.
                ExitByKeyPress();
                Common::TranspResult result;
                if (m_params.m_srvAddr.IsEmpty())
                {
                    result.m_transp = std::make_shared<MediaBridgeControl::ShMemTransp>(
                        log, MediaBridgeControl::ShMemArg::GetShMemArg(m_params.m_shMemName), events, false);
                }
                else
                {
                    result.m_transp = MediaBridgeControl::CreateTcpClientTransp(log, m_params.m_srvAddr, events);
                }
                return result;
            }

            // Polls for the key from a functor on the client's own message thread; a blocking read
            // would hold up the messages of both legs.
            void ExitByKeyPress()
            {
                Print("Press any key for exit...");
                // The functor captures the thread and not this, since breaking the thread is all
                // it has to do.
                iCore::MsgThread* thread = &getMsgThread();
                PutFunctor([thread]
                           {
                               // Zero or a negative result counts as no key. Break acts on the
                               // message thread directly, without the wait loop that RequestExit
                               // uses.
                               if (Platform::KeyWasPressed() > 0) thread->Break();
                           },
                           1000, true);
            }

            // Destroyed in reverse: the manager (with both legs and the
            // virtual-channel transport) first, the log node last.
            const Params m_params;
            // Handed by reference to the transports, the media handle and the manager, so it must
            // stay declared before them.
            ZevLogV2::Log m_log;
            // Stays empty when the caller passed a transport; otherwise it holds the echo test or
            // the listening server.
            std::unique_ptr<Common::IWsTransp> m_ownWsTransp;
            Utils::NotificationHandle m_listenSubscription;
            CrashReporterTestUtils::CrashFromConfig m_crashTest;
            // Empty until the server first listens, and replaced at each launch.
            std::unique_ptr<Utils::IVirtualDestroy> m_jsMedia;
            UtilsHL::iCoreWaitLoop m_waitLoop;
            std::unique_ptr<Extras::WsPing::Server> m_pingServer;
            // -1 until the server listens. A relaunch follows an earlier launch, so it finds a
            // real port here.
            int m_jsPort = -1;
            // When the local media application last failed, and what a
            // failure then decides.
            JsRelaunchRule m_lastJsFailure;
            std::unique_ptr<Common::Manager> m_manager;
        };

        // Starts the client's message thread and ends it: with breakOnStop the
        // thread is broken at the end, otherwise the holder waits until the
        // client has ended it itself.
        class ClientHolder : public Utils::IVirtualDestroy
        {
        public:
            // The client is created inside the new thread, which then owns it. The lambda holds
            // its own copy of params because the thread may run it after the caller's object is
            // gone; the transport pointer in it is still the caller's.
            ClientHolder(bool breakOnStop, const Params& params)
                : m_stopZevWebSock([] { ZevWebSock::FinalizeThreadApi(false); }),
                  m_runner(Profile(breakOnStop),
                           [params](iCore::MsgThread&) { new VdiClient(params, iCore::MsgObject::OwnedByThread); })
            {
            }

        private:
            // The profile's flag has the opposite sense: breakOnStop true gives 0, false gives 1.
            static iCore::ThreadRunnerFuncProfile Profile(bool breakOnStop)
            {
                iCore::ThreadRunnerFuncProfile profile = iCore::ServiceThreadProfile("ZErUzirar");
                profile.m_noBreakOnExit = breakOnStop ? 0 : 1;
                return profile;
            }

            // Declared before m_runner so that it is destroyed after it: the WebSocket thread
            // interface is shut down only when the client's thread, which uses it, has ended.
            Utils::FuncRAII m_stopZevWebSock;
            iCore::ThreadRunnerFunc m_runner;
        };

        std::unique_ptr<Utils::IVirtualDestroy> CreateClient(bool breakOnStop, const Params& params)
        {
            return std::make_unique<ClientHolder>(breakOnStop, params);
        }

        // Unlike ClientHolder it starts no thread: the client is built on the calling thread,
        // belongs to this object and goes with it, so the thread must not delete it.
        class AsyncClient : public Utils::IVirtualDestroy
        {
        public:
            explicit AsyncClient(const Params& params) : m_client(params, iCore::MsgObject::OwnedByCreator) {}

        private:
            VdiClient m_client;
        };
    }

    // Not standalone, so errors in the manager do not end it, and destroying the result breaks its
    // thread. With "OrvVdiCliTcpServer" set it connects there and not through the VMware channel.
    std::unique_ptr<Utils::IVirtualDestroy> ExecRegularClient()
    {
        return CreateClient(true, Params(ZevNet::HostAddr(), std::string(), nullptr, false));
    }

    // A port means TCP to the local host: 5000 connects to port 5000 there. Without one the
    // configured server is tried, then the VMware channel. The transport may be null; if given, it
    // must outlive the result.
    std::unique_ptr<Utils::IVirtualDestroy> ExecClientAsync(Common::IWsTransp* transp,
                                                            boost::optional<std::int32_t> port)
    {
        const ZevNet::HostAddr addr = port ? ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, *port) : ZevNet::HostAddr();
        return std::make_unique<AsyncClient>(Params(addr, std::string(), transp, false));
    }

    // Destroying the result waits until the client ends by itself, for example on a key press, a
    // manager event or a media error that is not ignored. An empty address falls back to the
    // configured one, and the assertion in Params covers the case that neither exists.
    std::unique_ptr<Utils::IVirtualDestroy> ExecTcpClient(const ZevNet::HostAddr& srvAddr)
    {
        return CreateClient(false, Params(srvAddr, std::string(), nullptr, true));
    }

    // Ends as ExecTcpClient does. An empty name leads to the configured server, so the client then
    // runs over TCP.
    std::unique_ptr<Utils::IVirtualDestroy> ExecSharedMemClient(const std::string& shMemName)
    {
        return CreateClient(false, Params(ZevNet::HostAddr(), shMemName, nullptr, true));
    }
}
