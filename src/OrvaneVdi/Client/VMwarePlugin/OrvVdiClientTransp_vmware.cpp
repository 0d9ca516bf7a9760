// The plug-in's configured entries: their names, their starters and the
// choice between them.

#include "OrvaneVdi/Client/VMwarePlugin/VMwareExec.h"

#include "ESS/ErrorsSubsystem.h"
#include "ESS/Exceptions.h"
#include "OrvaneVdi/Client/ExecClient.h"
#include "OrvaneVdi/Common/CfgParams.h"
#include "OrvaneVdi/Common/DataExchTest.h"
#include "OrvaneVdi/Extras/QtCoreApp.h"
#include "OrvaneVdi/Extras/VdiTranspBench.h"
#include "OrvaneVdi/TranspTest/TranspTestClientEntry.h"
#include "Tests/VMware/Client/VMwareTestEchoServer.h"
#include "Tests/ZevNetTests/NetTests.h"
#include "VMware/Client/VMwareClientTransport.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/ThreadRunnerFunc.h"
#include "Utils/FuncRAII.h"
#include "Utils/VirtDestroyHolder.h"
#include "Utils/VirtDestroyList.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"
#include "ZevMeta/ZevMetaEnum.h"
#include "ZevNet/NetThread.h"
#include "ZevWebSock/WorkStats.h"
#include "ZevWebSock/tests/cpp/WebSockMainTest.h"
#include "ZevWebSock/tests/cpp/WebSockServerEntry.h"

#include <boost/function.hpp>

#include <QCoreApplication>

#include <map>

namespace VMware::Client
{
    namespace
    {
        class EntryName : public Utils::ComparableT<EntryName>, public ZevMeta::SmartEnum
        {
        public:
            enum EnumType
            {
                Default = 0,
                Dummi = 1,
                QtTest = 2,
                VdiTest = 3,
                ZevWebSockTest = 4,
                WebSocketServer = 5,
                TranspBenchmark = 6,
                EchoServer = 7,
                ZevNetTest = 8,
                TranspBridge = 9,
                TranspTest = 10,
                WebRTC = 11,
            };

            static const ZevMeta::EnumRawInfo& RawInfo()
            {
                static constexpr const char* g_names[] = {
                    "Default",    "Dummi",       "QtTest",     "VdiTest",      "ZevWebSockTest", "WebSocketServer",
                    "TranspBenchmark", "EchoServer", "ZevNetTest", "TranspBridge", "TranspTest",     "WebRTC"};
                static constexpr ZevMeta::EnumValueInt g_values[] = {
                    Default,         Dummi,      QtTest,     VdiTest,      ZevWebSockTest, WebSocketServer,
                    TranspBenchmark, EchoServer, ZevNetTest, TranspBridge, TranspTest,     WebRTC};
                static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 12};
                return g_info;
            }

            ZEV_SMART_ENUM(EntryName)
        };

        using Starter = boost::function<std::unique_ptr<Utils::IVirtualDestroy>()>;

        ZevLogV2::Log& Root()
        {
            return ZevLogV2::RootNode();
        }

        // The production client.
        std::unique_ptr<Utils::IVirtualDestroy> ExecDefault()
        {
            return OrvaneVdi::Client::ExecRegularClient();
        }

        // Registers and opens the channel but runs no client.
        std::unique_ptr<Utils::IVirtualDestroy> ExecDummi()
        {
            return std::make_unique<Utils::details::VirtDestroyHolder<int>>(boost::function<void()>(), 0);
        }

        // The WebSocket loopback test, run to its end inside the call.
        std::unique_ptr<Utils::IVirtualDestroy> StartZevWebSockTest()
        {
            Root().Add(*ZevLogV2::g_info, "Going to exec ZevWebSockTest...");
            Root().Add(*ZevLogV2::g_info, ZevWebSock::ExecWsSockTest().c_str());
            return ExecDummi();
        }

        // The WebSocket echo server, run until a key press on the console.
        std::unique_ptr<Utils::IVirtualDestroy> StartZevWebSockServ()
        {
            Root().Add(*ZevLogV2::g_info, "Going to exec WebSocketServer...");
            Root().Add(*ZevLogV2::g_info, "Entry exited with code: {}", ZevWebSock::ExecWsSockServerEntry());
            return ExecDummi();
        }

        // The benchmark's transport: the VMware channel's.
        std::shared_ptr<MediaBridgeControl::IMbcTransp> CreateBenchTransp(ZevLogV2::Log& log,
                                                                          MediaBridgeControl::IMbcTranspEvents& events)
        {
            OrvaneVdi::Common::TranspResult res = OrvaneVdi::Client::CreateVmwareClientTransp(log, events);
            ESS_ASSERT(res.m_transp);
            return res.m_transp;
        }

        void PrintBench(const std::string& text)
        {
            Root().Add(*ZevLogV2::g_info, "Bench: {}", text);
        }

        // The echo benchmark on the thread "VdiBench", 1000 ms after it runs.
        // The handle first stops the benchmark (a responder never ends by
        // itself; a start still in its delay never begins), then breaks the
        // thread and waits for it.
        std::unique_ptr<Utils::IVirtualDestroy> StartTranspBench()
        {
            const auto start = std::make_shared<OrvaneVdi::Extras::BenchmarkStart>();
            return std::make_unique<Utils::details::VirtDestroyHolder<iCore::ThreadRunnerFunc>>(
                [start] { start->Stop(); }, iCore::ServiceThreadProfile("VdiBench"),
                [start](iCore::MsgThread& thread) {
                    iCore::MsgThreadFnDelayed(thread, [start] { start->Run(CreateBenchTransp, PrintBench); }, 1000);
                });
        }

        void LogGoingToExit()
        {
            Root().Add(*ZevLogV2::g_info, "going to exit");
        }

        // A whole client against a simulated local application, on the
        // message thread "VdiTest" (see OrvaneVdi/Common/DataExchTest.h).
        std::unique_ptr<Utils::IVirtualDestroy> StartVdiClientTest()
        {
            using Holder = Utils::details::VirtDestroyHolder<std::unique_ptr<iCore::ThreadRunnerFunc>>;
            return std::make_unique<Holder>(
                LogGoingToExit,
                std::make_unique<iCore::ThreadRunnerFunc>(iCore::ServiceThreadProfile("VdiTest"), [](iCore::MsgThread&) {
                    // The message thread owns the test.
                    new OrvaneVdi::Common::OneLegTest(false, [](OrvaneVdi::Common::IWsTransp& transp) {
                        return OrvaneVdi::Client::ExecClientAsync(&transp, boost::none);
                    });
                }));
        }

        // The echo server of the packet channel.
        std::unique_ptr<Utils::IVirtualDestroy> StartEchoServer()
        {
            return Tests::VMware::Client::CreateEchoServer();
        }

        // The network tests, run to their end inside the call (UDP, then
        // TCP). A failed test is logged; the host goes on either way.
        std::unique_ptr<Utils::IVirtualDestroy> StartZevNetTest()
        {
            try
            {
                ZevNetTests::EntryNetTest();
            }
            catch (const ESS::TutException& e)
            {
                Root().Add(*ZevLogV2::g_error, L"ZevNetTest failed: {}", e.Msg());
            }
            return ExecDummi();
        }

        // The bridge between two transports is not part of this library: the
        // entry keeps nothing, as "Dummi" does, and the host goes on.
        std::unique_ptr<Utils::IVirtualDestroy> StartTranspBridge()
        {
            Root().Add(*ZevLogV2::g_error, "Unimplemented!");
            return ExecDummi();
        }

        // The entries with a starter, in value order. QtTest and WebRTC have
        // none.
        const std::map<EntryName, Starter> g_map = {
            {EntryName::Default, ExecDefault},
            {EntryName::Dummi, ExecDummi},
            {EntryName::VdiTest, StartVdiClientTest},
            {EntryName::ZevWebSockTest, StartZevWebSockTest},
            {EntryName::WebSocketServer, StartZevWebSockServ},
            {EntryName::TranspBenchmark, StartTranspBench},
            {EntryName::EchoServer, StartEchoServer},
            {EntryName::ZevNetTest, StartZevNetTest},
            {EntryName::TranspBridge, StartTranspBridge},
            {EntryName::TranspTest, OrvaneVdi::TranspTest::EntryClient},
        };

        // Shuts down the WebSocket thread interface and the network thread.
        // The UDP log output goes first: its socket holds the network thread,
        // which must not go while it is held.
        std::unique_ptr<Utils::IVirtualDestroy> NetThreadsFinaliser()
        {
            return std::make_unique<Utils::details::VirtDestroyHolder<Utils::FuncRAII>>(
                [] { ZevLogV2::Instance().ChangeDirections([](ZevLogV2::LogDirections& dirs) { dirs.Remove("udp"); }); },
                [] {
                    ZevWebSock::FinalizeThreadApi(false);
                    ZevNet::NetThread::ManualShutdown(false);
                });
        }

        // The starter of the configured entry: the default client for an
        // empty text; an unknown name, or an entry this library cannot run,
        // keeps nothing (as "Dummi" does), with one warning that names it.
        Starter ChooseEntry(const std::string& text)
        {
            EntryName entry = EntryName::Default;
            if (!text.empty() && !entry.FromString(text, false))
            {
                Root().Add(*ZevLogV2::g_warning, "Entry '{}' is unknown, no entry runs", text);
                return ExecDummi;
            }
            const auto found = g_map.find(entry);
            if (found == g_map.end())
            {
                Root().Add(*ZevLogV2::g_warning, "Entry '{}' cannot run in this library, no entry runs", text);
                return ExecDummi;
            }
            Root().Add(*ZevLogV2::g_info, "going to exec '{}' entry", entry.ToString());
            return found->second;
        }
    }

    std::unique_ptr<Utils::IVirtualDestroy> VMwareExec()
    {
        Root().Add(*ZevLogV2::g_info, "Hello world from the plugin");
        auto list = std::make_unique<Utils::VirtDestroyList>();
        // A host that has its own Qt core application keeps it: a second one
        // would take its place as the instance and, when destroyed, leave the
        // host with none.
        if (QCoreApplication::instance() == nullptr)
        {
            list->Add(OrvaneVdi::Common::CreateQtCoreApp());
        }
        list->Add(NetThreadsFinaliser());
        const Starter starter = ChooseEntry(OrvaneVdi::Common::g_cfg->m_orvVmwareEntry);
        // A failure from here on destroys the list on its way out: the
        // finaliser runs and the Qt application object goes. An entry that
        // ran to its end may keep nothing.
        if (std::unique_ptr<Utils::IVirtualDestroy> kept = starter())
        {
            list->Add(std::move(kept));
        }
        return list;
    }
}
