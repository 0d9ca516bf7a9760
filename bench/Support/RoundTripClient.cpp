/*
 * Plays either end of a WebSocket round trip and turns the measured times into benchmark counters.
 * The benchmark's thread starts a round with Run and sleeps on a countdown; on the client's thread
 * each counted answer records a sample and sends the next message, so a round drives itself. The
 * remaining count is changed on the client's thread alone, and zero means that no round is
 * running.
 */
#include "Support/RoundTripClient.h"

#include "Utils/StringUtils.h"
#include "iCore/MsgThreadFn.h"

#include <algorithm>

namespace BenchSupport
{
    namespace
    {
        using Clock = std::chrono::steady_clock;

        // The "data" of a message written by the bridge (letters only, so no
        // escapes), or false when the text is not a "recv".
        bool RecvData(const std::wstring& text, std::wstring& data)
        {
            // The spaces around the colon are part of the match: a compact text such as the one
            // SendMessage builds is not recognised.
            if (text.find(L"\"type\" : \"recv\"") == std::wstring::npos) return false;
            const std::wstring key = L"\"data\" : \"";
            const std::size_t begin = text.find(key) + key.size();
            data = text.substr(begin, text.find(L'"', begin) - begin);
            return true;
        }

        // A "transport_state" that says both the channel and the application
        // on the other side are connected.
        bool BridgeUp(const std::wstring& text)
        {
            // The opening quote in "connected" matters, as without it "remote_connected" would
            // satisfy that test too.
            return text.find(L"\"type\" : \"transport_state\"") != std::wstring::npos &&
                   text.find(L"\"connected\" : true") != std::wstring::npos &&
                   text.find(L"\"remote_connected\" : true") != std::wstring::npos;
        }
    }

    std::string Letters(std::size_t size)
    {
        std::string s(size, 'a');
        std::uint32_t x = 12345;
        for (char& c : s)
        {
            // The product wraps modulo 2^32, and the fixed start value gives the same letters for
            // a size in every run. The first step gives x = 3554416254, x >> 16 = 54236 and 54236
            // % 26 = 0, so the text starts with 'a'.
            x = x * 1103515245u + 12345u;
            c = char('a' + (x >> 16) % 26);
        }
        return s;
    }

    std::wstring SendMessage(const std::string& data)
    {
        // The data goes in unescaped, so it must hold no quotes, backslashes or control
        // characters.
        return Utils::Utf8ToWstring(R"({"ver":"1.1","type":"send","id":1,"data":")" + data + "\"}");
    }

    std::unique_ptr<iCore::MsgThread> MakeThread(const std::string& name)
    {
        return std::make_unique<iCore::MsgThread>(name, Platform::Thread::NormalPriority, true, iCore::MsgThreadStrict);
    }

    RoundTripClient::RoundTripClient(Role role, int port)
        : m_role(role), m_thread(MakeThread(role == Role::Measure ? "A" : "B"))
    {
        // Both countdowns are armed before the socket exists, because its callbacks hit them.
        m_open.Reset(1);
        m_up.Reset(1);
        iCore::MsgThreadFnBlocked(*m_thread, [&] {
            ZevWebSock::WebSockOptions options;
            options.m_addr = ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, port);
            m_socket = std::make_unique<ZevWebSock::WebSocket>(*this, options);
        });
        // An error also ends this wait, so the flag tells a failed connection from an open one.
        if (!m_open.WaitFor(c_idleLimit) || m_failed)
        {
            // A constructor that throws gets no destructor call, so the socket is released here,
            // on the thread that made it.
            iCore::MsgThreadFnBlocked(*m_thread, [&] { m_socket.reset(); });
            throw std::runtime_error("no WebSocket connection to port " + std::to_string(port));
        }
    }

    RoundTripClient::~RoundTripClient()
    {
        iCore::MsgThreadFnBlocked(*m_thread, [&] { m_socket.reset(); });
    }

    bool RoundTripClient::WaitBridgeUp() { return m_up.WaitFor(c_idleLimit); }

    bool RoundTripClient::Run(const std::wstring& message, int count, std::vector<double>& samples)
    {
        // No round is running here, so the client's thread is not using the pointer while it
        // changes.
        m_samples = &samples;
        m_done.Reset(count);
        iCore::MsgThreadFn(*m_thread, [this, message, count] {
            m_message = message;
            m_left = count;
            SendOne();
        });
        // The limit applies to the gap between answers, so a slow round may take longer than that
        // in total.
        if (m_done.WaitFor(c_idleLimit)) return true;
        // Nothing more may touch `samples` once the caller has it back.
        iCore::MsgThreadFnBlocked(*m_thread, [this] { m_left = 0; });
        return false;
    }

    void RoundTripClient::WsOnConnected(ZevWebSock::WebSocket&) { m_open.Hit(); }

    void RoundTripClient::WsOnData(ZevWebSock::WebSocket& socket, const ZevWebSock::WsData& data)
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
                socket.Send(ZevWebSock::WsData(SendMessage(Utils::WstringToUtf8(payload))));
            return;
        case Role::Measure:
            // Checked ahead of the count, since the bridge comes up while no round is running. The
            // flag keeps it to a single hit.
            if (!m_upSeen && BridgeUp(text))
            {
                m_upSeen = true;
                m_up.Hit();
            }
            if (m_left == 0) return;
            // Other texts from the bridge, such as "transport_state", must not end a round trip.
            if (m_bridged && !RecvData(text, payload)) return;
            // The sample is stored before the hit, as the last hit hands the vector back to the
            // caller.
            m_samples->push_back(std::chrono::duration<double, std::micro>(Clock::now() - m_sent).count());
            --m_left;
            m_done.Hit();
            if (m_left > 0) SendOne();
            return;
        }
    }

    void RoundTripClient::WsOnError(ZevWebSock::WebSocket&, const ZevWebSock::WsError&)
    {
        // Before the connection opened, the constructor is waiting for it.
        m_failed = true;
        // The flag is set first so the woken constructor sees it. After a successful opening this
        // extra hit has no effect.
        m_open.Hit();
    }

    void RoundTripClient::SendOne()
    {
        // Read before sending, so the cost of Send is part of the round trip.
        m_sent = Clock::now();
        m_socket->Send(ZevWebSock::WsData(m_message));
    }

    void ReportRoundTrips(benchmark::State& state, std::vector<double> samples, int perIteration)
    {
        std::sort(samples.begin(), samples.end());
        // Takes the sample at the rounded-down rank: of 100 samples, p50 is index 49 (49.5) and
        // p99 index 98 (98.01). No samples give 0.
        const auto at = [&](double q) { return samples.empty() ? 0.0 : samples[std::size_t(q * double(samples.size() - 1))]; };
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
        state.counters["msgs/s"] =
            benchmark::Counter(double(state.iterations()) * perIteration, benchmark::Counter::kIsRate);
    }
}
