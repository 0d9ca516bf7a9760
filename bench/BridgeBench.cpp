// The whole bridge against the WebSocket legs alone, in one process on
// 127.0.0.1. Client A sends a "send" message and waits for the "recv" that
// comes back; client B, on the desktop side, turns every "recv" into a
// "send" of the same data:
//
//   bridge:   A -> WsTranspSrv -> Manager(false) -> session transport ->
//             in-memory channel -> session transport -> Manager(true) ->
//             WsTranspSrv -> B, and the same way back
//   baseline: A -> WsTranspSrv -> (the other side's thread) -> WsTranspSrv
//             -> B, and back: the same WebSocket hops and thread hops with
//             nothing of the bridge between them
//
// One message in flight; reported are round trips per second and the round
// trip's p50 and p99 in microseconds, for 100 B, 1 KiB and 64 KiB of text
// (letters from a fixed pseudo-random sequence, so compression has work to
// do). The bridge logs into a log root of its own without outputs: with
// logging off (every level masked) its records are not made; BM_BridgeLogged
// makes them (formatting and all), without writing them anywhere.

#include "AppUtils/AppConfig.h"
#include "OrvaneVdi/Common/Manager.h"
#include "OrvaneVdi/Common/WsTranspSrv.h"
#include "Support/BenchSupport.h"
#include "Support/LoopbackPacketChannel.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"
#include "VdiCommon/MbcAdapter.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevWebSock/WebSocket.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <benchmark/benchmark.h>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;
    using OrvaneVdi::Common::IWsTransp;
    constexpr int RoundTrips = 100;

    std::string Letters(std::size_t size)
    {
        std::string s(size, 'a');
        std::uint32_t x = 12345;
        for (char& c : s)
        {
            x = x * 1103515245u + 12345u;
            c = char('a' + (x >> 16) % 26);
        }
        return s;
    }

    std::string SendMessage(const std::string& data)
    {
        return R"({"ver":"1.1","type":"send","id":1,"data":")" + data + "\"}";
    }

    // The "data" of a message written by the bridge (letters only, so no
    // escapes), or nothing when the text is not a "recv".
    bool RecvData(const std::wstring& text, std::wstring& data)
    {
        if (text.find(L"\"type\" : \"recv\"") == std::wstring::npos) return false;
        const std::wstring key = L"\"data\" : \"";
        const std::size_t begin = text.find(key) + key.size();
        data = text.substr(begin, text.find(L'"', begin) - begin);
        return true;
    }

    std::unique_ptr<iCore::MsgThread> MakeThread(const std::string& name)
    {
        return std::make_unique<iCore::MsgThread>(name, Platform::Thread::NormalPriority, true, iCore::MsgThreadStrict);
    }

    // The program's name and the configuration, once per process; the
    // configuration from an empty folder.
    void BuildConfiguration()
    {
        static const bool built = [] {
            std::string self = boost::filesystem::read_symlink("/proc/self/exe").string();
            char* argv[] = {self.data(), nullptr};
            Utils::ExeName::Init(1, argv, Utils::CmdLineSplitter::c_rawSplitValue,
                                 Utils::CmdLineSplitter::c_rawSplitValue);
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

    // A WebSocket client on a thread of its own: A (measures) or B (echoes).
    class Client : public ZevWebSock::IWebSockEvents
    {
    public:
        enum class Role
        {
            Measure,
            EchoRecv,   // answers each "recv" with a "send" of its data
            EchoRaw,    // answers each text with itself
        };

        Client(Role role, int port) : m_role(role), m_thread(MakeThread(role == Role::Measure ? "A" : "B"))
        {
            open.Reset(1);
            iCore::MsgThreadFnBlocked(*m_thread, [&] {
                ZevWebSock::WebSockOptions options;
                options.m_addr = ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, port);
                m_socket = std::make_unique<ZevWebSock::WebSocket>(*this, options);
            });
            open.Wait();
        }

        ~Client() override
        {
            iCore::MsgThreadFnBlocked(*m_thread, [&] { m_socket.reset(); });
        }

        // A round of round trips with message; returns when they are done.
        void Run(const std::wstring& message, std::vector<double>& samples)
        {
            m_samples = &samples;
            done.Reset(1);
            iCore::MsgThreadFn(*m_thread, [this, message] {
                m_message = message;
                m_left = RoundTrips;
                SendOne();
            });
            done.Wait();
        }

        void WsOnConnected(ZevWebSock::WebSocket&) override { open.Hit(); }
        void WsOnData(ZevWebSock::WebSocket& socket, const ZevWebSock::WsData& data) override
        {
            const std::wstring& text = data.GetTextMessage();
            std::wstring payload;
            switch (m_role)
            {
            case Role::EchoRaw:
                socket.Send(data);
                return;
            case Role::EchoRecv:
                if (RecvData(text, payload))
                    socket.Send(ZevWebSock::WsData(Utils::Utf8ToWstring(SendMessage(Utils::WstringToUtf8(payload)))));
                return;
            case Role::Measure:
                if (m_left == 0) return;
                if (m_bridged && !RecvData(text, payload)) return;
                m_samples->push_back(std::chrono::duration<double, std::micro>(Clock::now() - m_sent).count());
                if (--m_left == 0)
                {
                    done.Hit();
                    return;
                }
                SendOne();
                return;
            }
        }
        void WsOnError(ZevWebSock::WebSocket&, const ZevWebSock::WsError&) override {}

        BenchSupport::Countdown open;
        BenchSupport::Countdown done;
        bool m_bridged = true;

    private:
        void SendOne()
        {
            m_sent = Clock::now();
            m_socket->Send(ZevWebSock::WsData(m_message));
        }

        const Role m_role;
        std::unique_ptr<iCore::MsgThread> m_thread;
        std::unique_ptr<ZevWebSock::WebSocket> m_socket;
        std::wstring m_message;
        std::vector<double>* m_samples = nullptr;
        int m_left = 0;
        Clock::time_point m_sent;
    };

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
        ~QuietLog() { node.reset(); }

        ZevLogV2::LogRoot root;
        std::unique_ptr<ZevLogV2::Log> node;
    };

    // One side: a thread with its WebSocket server and, for the bridge, its
    // manager over one end of the channel.
    class Side
    {
    public:
        Side(const std::string& name, ZevLogV2::Log& log) : m_thread(MakeThread(name))
        {
            listening.Reset(1);
            On([&] {
                const ZevWebSock::WebSockSrvOptions options(ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 0), name,
                                                            nullptr);
                srv = std::make_unique<OrvaneVdi::Common::WsTranspSrv>(log, options, OrvaneVdi::Common::PortSet());
                m_listen = srv->Subscribe([this](const IWsTransp::Event& e) {
                    if (const auto* l = std::get_if<IWsTransp::EvStartListening>(&e))
                    {
                        port = l->addr.Port();
                        listening.Hit();
                    }
                });
            });
            listening.Wait();
        }

        ~Side()
        {
            On([&] {
                manager.reset();
                m_subscriptions.clear();
                m_listen.reset();
                srv.reset();
            });
        }

        void On(const std::function<void()>& fn) { iCore::MsgThreadFnBlocked(*m_thread, fn); }

        void StartManager(bool isServer, ZevLogV2::Log& log, TestSupport::LoopbackPacketChannel& channel)
        {
            On([&] {
                iCore::MsgThread& thread = *m_thread;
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
                        const std::wstring text = d->text;
                        iCore::MsgThreadFn(*other.m_thread, [&other, text] { other.srv->Send(text); });
                    }
                }));
            });
        }

        int port = 0;
        BenchSupport::Countdown listening;
        std::unique_ptr<OrvaneVdi::Common::WsTranspSrv> srv;
        std::unique_ptr<OrvaneVdi::Common::Manager> manager;

    private:
        std::unique_ptr<iCore::MsgThread> m_thread;
        Utils::NotificationHandle m_listen;
        std::vector<Utils::NotificationHandle> m_subscriptions;
    };

    // Both sides and both clients, made once per benchmark function.
    struct World
    {
        World(bool bridged, bool logging) : log(logging), plugin("Plugin", *log.node), desktop("Desktop", *log.node)
        {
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
            b = std::make_unique<Client>(bridged ? Client::Role::EchoRecv : Client::Role::EchoRaw, desktop.port);
            a = std::make_unique<Client>(Client::Role::Measure, plugin.port);
            a->m_bridged = bridged;
        }

        ~World()
        {
            a.reset();
            b.reset();
        }

        QuietLog log;
        TestSupport::LoopbackPacketChannel channel;
        Side plugin;
        Side desktop;
        std::unique_ptr<Client> b;
        std::unique_ptr<Client> a;
    };

    void RoundTrip(benchmark::State& state, bool bridged, bool logging)
    {
        BuildConfiguration();
        World world(bridged, logging);
        const std::wstring message = Utils::Utf8ToWstring(SendMessage(Letters(std::size_t(state.range(0)))));
        std::vector<double> samples;
        // The first round trips wait for the channel and the sessions.
        world.a->Run(message, samples);
        samples.clear();
        for (auto _ : state) world.a->Run(message, samples);

        std::sort(samples.begin(), samples.end());
        const auto at = [&](double q) { return samples.empty() ? 0.0 : samples[std::size_t(q * (samples.size() - 1))]; };
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
        state.counters["msgs/s"] =
            benchmark::Counter(double(state.iterations()) * RoundTrips, benchmark::Counter::kIsRate);
    }

    void BM_Bridge(benchmark::State& state) { RoundTrip(state, true, false); }
    void BM_BridgeLogged(benchmark::State& state) { RoundTrip(state, true, true); }
    void BM_WebSocketLegsAlone(benchmark::State& state) { RoundTrip(state, false, false); }
}

BENCHMARK(BM_Bridge)->Arg(100)->Arg(1024)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeLogged)->Arg(100)->Arg(1024)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebSocketLegsAlone)->Arg(100)->Arg(1024)->Arg(65536)->UseRealTime()->Unit(benchmark::kMillisecond);
