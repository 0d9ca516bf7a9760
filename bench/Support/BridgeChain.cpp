/*
 * Builds the two sides of a bridge and a WebSocket client on each within one process, then times
 * messages going from client A to client B and back. World ties the parts together: both sides are
 * listening before managers or forwarders are started on them, and the clients connect last, to
 * the ports the sides reported. A side's server and manager are created, used and destroyed on
 * that side's thread through On, while the benchmark's thread waits on countdowns. Failures travel
 * as exceptions to BridgeChainRoundTrip, which turns them into a skipped benchmark.
 */
#include "Support/BridgeChain.h"

#include "AppUtils/AppConfig.h"
#include "OrvaneVdi/Common/Manager.h"
#include "OrvaneVdi/Common/WsTranspSrv.h"
#include "Support/LoopbackPacketChannel.h"
#include "Support/RoundTripClient.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"
#include "VdiCommon/MbcAdapter.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "iCore/MsgThreadFn.h"

#include <boost/filesystem/operations.hpp>

#include <memory>
#include <string>
#include <vector>

namespace BenchSupport
{
    namespace
    {
        using OrvaneVdi::Common::IWsTransp;
        // One benchmark iteration is this many round trips, so 50 iterations add 5000 samples.
        constexpr int RoundTrips = 100;

        // A log root without outputs, with every level on or off, and a node
        // under it.
        struct QuietLog
        {
            explicit QuietLog(bool logging)
            {
                root.ChangeDirections([](ZevLogV2::LogDirections& dirs) { dirs.Clear(); });
                if (!logging) root.SetLevelMask([](const ZevLogV2::Path&) { return ZevLogV2::LogLevelMask(0); });
                node = std::make_unique<ZevLogV2::Log>(root, "Bench");
            }
            // The node was built on root, so it goes first.
            ~QuietLog() { node.reset(); }

            ZevLogV2::LogRoot root;
            std::unique_ptr<ZevLogV2::Log> node;
        };

        // One side: a thread with its WebSocket server and, for the bridge,
        // its manager over one end of the channel.
        class Side
        {
        public:
            Side(const std::string& name, ZevLogV2::Log& log) : m_thread(MakeThread(name))
            {
                // Armed before the server exists, since a listening event arriving before the
                // reset would be lost.
                listening.Reset(1);
                On([&] {
                    // Port 0 lets the system pick a free port, so the two sides cannot collide;
                    // the real number comes with the EvStartListening event.
                    const ZevWebSock::WebSockSrvOptions options(ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 0),
                                                                name, nullptr);
                    srv = std::make_unique<OrvaneVdi::Common::WsTranspSrv>(log, options, OrvaneVdi::Common::PortSet());
                    m_listen = srv->Subscribe([this](const IWsTransp::Event& e) {
                        if (const auto* l = std::get_if<IWsTransp::EvStartListening>(&e))
                        {
                            // Stored before the hit: the waiting constructor reads on only after
                            // the hit, and the clients then use this port.
                            port = l->addr.Port();
                            listening.Hit();
                        }
                    });
                });
                if (!listening.WaitFor(c_idleLimit)) throw std::runtime_error(name + " does not listen");
            }

            ~Side()
            {
                // Runs on the side's own thread, users before what they use: the manager holds a
                // reference to the server and the subscriptions come from it, so the server goes
                // last.
                On([&] {
                    manager.reset();
                    m_subscriptions.clear();
                    m_listen.reset();
                    srv.reset();
                });
            }

            // Blocks until fn has run, which is why callers may capture their locals by reference.
            // The calls made through it are therefore in order with the caller's next steps.
            void On(const std::function<void()>& fn) { iCore::MsgThreadFnBlocked(*m_thread, fn); }

            void StartManager(bool isServer, ZevLogV2::Log& log, TestSupport::LoopbackPacketChannel& channel)
            {
                On([&] {
                    iCore::MsgThread& thread = *m_thread;
                    // The transport factory keeps references to the thread and the channel. Both
                    // must outlive the manager: the side resets its manager before its thread
                    // goes, and World declares the channel ahead of the sides. The server takes
                    // end 1 of the channel and the client end 0.
                    OrvaneVdi::Common::MngParams params{
                        isServer, log, *srv,
                        [&thread, &channel, isServer](ZevLogV2::Log& legLog, MediaBridgeControl::IMbcTranspEvents& ev) {
                            std::shared_ptr<MediaBridgeControl::IMbcTransp> transp = VdiCommon::CreateTransport(
                                {thread, legLog, isServer, ev, channel.Factory(isServer ? 1 : 0), 1560, true});
                            return OrvaneVdi::Common::TranspResult{boost::none, transp};
                        },
                        nullptr, nullptr};
                    manager = std::make_unique<OrvaneVdi::Common::Manager>(params);
                });
            }

            // Baseline: every text received goes to the other side's server.
            void ForwardTo(Side& other)
            {
                On([&] {
                    m_subscriptions.push_back(srv->Subscribe([this, &other](const IWsTransp::Event& e) {
                        if (const auto* d = std::get_if<IWsTransp::EvData>(&e))
                        {
                            // The text is copied into the posted call, which may run after this
                            // event is over. Posting without blocking also keeps two sides that
                            // forward to each other from waiting on one another.
                            const std::wstring text = d->text;
                            iCore::MsgThreadFn(*other.m_thread, [&other, text] { other.srv->Send(text); });
                        }
                    }));
                });
            }

            int port = 0;
            Countdown listening;
            std::unique_ptr<OrvaneVdi::Common::WsTranspSrv> srv;
            std::unique_ptr<OrvaneVdi::Common::Manager> manager;

        private:
            std::unique_ptr<iCore::MsgThread> m_thread;
            Utils::NotificationHandle m_listen;
            std::vector<Utils::NotificationHandle> m_subscriptions;
        };

        // Both sides and both clients.
        struct World
        {
            World(bool bridged, bool logging)
                : log(logging), plugin("Plugin", *log.node), desktop("Desktop", *log.node)
            {
                // Both variants use the same servers, threads and clients; just the link between
                // the two servers differs.
                if (bridged)
                {
                    desktop.StartManager(true, *log.node, channel);
                    plugin.StartManager(false, *log.node, channel);
                }
                else
                {
                    plugin.ForwardTo(desktop);
                    desktop.ForwardTo(plugin);
                }
                using Role = RoundTripClient::Role;
                // B connects before A, so the answering end is open by the time A can send.
                // Without a bridge the text arrives still as a "send", which EchoRecv would
                // ignore, hence EchoRaw.
                b = std::make_unique<RoundTripClient>(bridged ? Role::EchoRecv : Role::EchoRaw, desktop.port);
                a = std::make_unique<RoundTripClient>(Role::Measure, plugin.port);
                // Must be false for the baseline: A gets its own "send" text back there, and a
                // bridged client would drop it as not being a "recv". It is set before the first
                // Run, while incoming texts are not yet counted.
                a->m_bridged = bridged;
            }

            ~World()
            {
                // The clients disconnect before the sides are taken down, so they send no new text
                // into a server that is going away.
                a.reset();
                b.reset();
            }

            // The order of the members matters: the managers of the sides refer to the log node
            // and the channel, which are therefore declared first and destroyed last.
            QuietLog log;
            TestSupport::LoopbackPacketChannel channel;
            Side plugin;
            Side desktop;
            std::unique_ptr<RoundTripClient> b;
            std::unique_ptr<RoundTripClient> a;
        };
    }

    void BuildConfiguration()
    {
        // The static makes later calls cost nothing and is initialised once even if threads race
        // for it.
        static const bool built = [] {
            // No argv reaches this function, so the program's path is read from the system. The
            // string must stay alive while argv points into it.
            std::string self = boost::filesystem::read_symlink("/proc/self/exe").string();
            char* argv[] = {self.data(), nullptr};
            Utils::ExeName::Init(1, argv, Utils::CmdLineSplitter::c_rawSplitValue,
                                 Utils::CmdLineSplitter::c_rawSplitValue);
            // A fresh, uniquely named directory holds no configuration files, and programs running
            // at the same time do not share it.
            const boost::filesystem::path dir =
                boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("bridge-bench-%%%%%%%%");
            boost::filesystem::create_directories(dir);
            AppUtils::AppConfigParams params;
            params.m_baseDir = dir.string();
            AppUtils::AppConfigInstanceSet(params);
            boost::filesystem::remove_all(dir);
            return true;
        }();
        (void)built;
    }

    void BridgeChainRoundTrip(benchmark::State& state, bool bridged, bool logging)
    {
        BuildConfiguration();
        const std::wstring message = SendMessage(Letters(std::size_t(state.range(0))));
        try
        {
            // Built inside the try block, so that a side that does not listen or a client that
            // cannot connect also ends as a skipped benchmark.
            World world(bridged, logging);
            std::vector<double> samples;
            if (bridged && !world.a->WaitBridgeUp()) throw std::runtime_error("the bridge did not come up");
            // The first round warms the sessions and the buffers up.
            bool ok = world.a->Run(message, RoundTrips, samples);
            // Drops the warm-up samples, which would otherwise count in the percentiles.
            samples.clear();
            // Once a round has failed, the short circuit skips the remaining rounds, so the loop
            // runs out quickly instead of waiting out the idle limit in every iteration.
            for (auto _ : state) ok = ok && world.a->Run(message, RoundTrips, samples);
            if (!ok) throw std::runtime_error("a round trip did not come back");
            ReportRoundTrips(state, samples, RoundTrips);
        }
        catch (const std::exception& e)
        {
            state.SkipWithError(e.what());
        }
    }
}
