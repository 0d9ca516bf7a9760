/*
 * Sets up a whole bridge for one test and lets it talk as the desktop application B. The
 * constructor writes the plug-in's configuration, starts vc-host, passes its port to desktop-peer,
 * connects B to the WebSocket port that desktop-peer prints, and waits for both ends to be
 * reported connected. From then on B's journal is the source of answers: the waits on it share the
 * cursor m_seen, which moves forward only, so the order of calls decides which entries a call can
 * still see. Commands to vc-host go over its standard input and are confirmed by its output lines.
 */
#include "Road.h"

#include "Support/FileUrl.h"
#include "Utils/StringUtils.h"

#include <boost/json.hpp>

#include <unistd.h>

#include <fstream>
#include <random>

namespace EndToEnd
{
    namespace fs = std::filesystem;

    namespace
    {
        // The plug-in's launcher settings for each media application. The
        // template's placeholders take, in order, the application (empty but
        // on a thin client), the log folder, the port and the reconnection
        // interval; a token that is only a placeholder goes when it is empty.
        std::string LauncherConfig(MediaApp app)
        {
            const std::string source = E2E_SOURCE_DIR;
            // Appended piece by piece: GCC 12 warns wrongly about the bounds
            // of a literal joined to a string with operator+.
            const auto setting = [](const char* key, const std::string& value) {
                // A call such as setting("OrvVdiJsExe", "/a/b") gives the config line "OrvVdiJsExe
                // = /a/b" with its line break, so results can be chained with append.
                return std::string(key).append(" = ").append(value).append("\n");
            };
            switch (app)
            {
            case MediaApp::Echo:
                return setting("OrvVdiJsExe", E2E_MEDIA_APP);
            case MediaApp::Node:
                // The script is the executable (it starts Node itself): the
                // executable's path is taken whole, spaces and all.
                return setting("OrvVdiJsExe", source + "/tools/media-app-node/media-app.js")
                    .append(setting("OrvVdiJsArgs", "{} --log-dir={} --ws-port={} --ws-reconn-interval-ms={}"));
            case MediaApp::Chromium:
                // The placeholders are filled by position, so the log folder has to be consumed
                // before the port: it becomes Chromium's disk cache folder, and the third value
                // lands in the page's query. The reconnection interval has no placeholder here.
                return setting("OrvVdiJsExe", E2E_CHROMIUM)
                    .append(setting("OrvVdiJsArgs",
                                    std::string("{} --disk-cache-dir={} --headless --no-sandbox --disable-gpu "
                                                "--no-first-run ")
                                        .append(TestSupport::FileUrl(source + "/tools/media-app-web/page.html"))
                                        .append("?port={}")));
            }
            return {};
        }

        // The JSON object of a journal entry "<client> text <json>" of
        // `client`, or an empty object.
        boost::json::object Message(const std::string& entry, int client)
        {
            // The number and the word are matched together at position 0: for client 1 the prefix
            // "1 text " rejects "11 text {}" as well as "1 open".
            const std::string prefix = std::to_string(client) + " text ";
            if (entry.rfind(prefix, 0) != 0) return {};
            // With an error code, text that is not valid JSON leads to an empty object instead of
            // an exception, so the callers' searches simply pass over it.
            boost::system::error_code ec;
            boost::json::value v = boost::json::parse(std::string_view(entry).substr(prefix.size()), ec);
            return !ec && v.is_object() ? std::move(v.as_object()) : boost::json::object();
        }

        // Checks presence and kind before comparing, so the empty object that Message returns for
        // foreign entries is just "not this type".
        bool IsType(const boost::json::object& m, const char* type)
        {
            const boost::json::value* t = m.if_contains("type");
            return t != nullptr && t->is_string() && t->as_string() == type;
        }

        // Keeps failure output readable when texts run to megabytes: 5000 bytes appear as the
        // first 200 followed by "... (5000 bytes)", while 200 or fewer stay whole.
        std::string Shorten(const std::string& text)
        {
            return text.size() > 200 ? text.substr(0, 200) + "... (" + std::to_string(text.size()) + " bytes)" : text;
        }

        std::string LastLines(const TestSupport::ChildProcess& program)
        {
            const std::vector<std::string> lines = program.Lines();
            std::string tail;
            // The size is compared before subtracting because it is unsigned: 50 lines start at
            // index 30, but 5 lines would wrap around instead of starting at 0.
            for (std::size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i)
                tail += "  " + Shorten(lines[i]) + "\n";
            return tail;
        }
    }

    // What RoundTrip expects from each application: an optional greeting and the text put before
    // every answer. Empty strings for Echo mean that no greeting is skipped and the answer must
    // equal what was sent.
    AppTexts Texts(MediaApp app)
    {
        switch (app)
        {
        case MediaApp::Echo: return {"", ""};
        case MediaApp::Node: return {"hello from node", "node answers: "};
        case MediaApp::Chromium: return {"hello from chromium", "chromium answers: "};
        }
        return {};
    }

    Road::Road(const RoadOptions& options)
        : m_folder("e2e-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device()())),
          m_dir(m_folder.Path()),
          m_app(options.app)
    {
        const fs::path plugin = m_dir / "libZevVMwarePlugin.so";
        fs::copy_file(E2E_PLUGIN, plugin);
        std::ofstream(m_dir / "config.ini") << "LogToCout = true\n"
                                            << "OrvVdiJsMediaLogFolder = " << (m_dir / "JsLog").string() << "\n"
                                            << LauncherConfig(m_app);
        {
            // The inner block closes the script before vc-host starts, because the media
            // application gets its path through the environment set below.
            std::ofstream script(m_dir / "script.txt");
            for (const std::string& step : options.script) script << step << "\n";
        }

        // The plug-in's data folder lies under the home folder; the media
        // application inherits the environment. Chromium's socket path in its
        // temporary folder must stay short.
        TestSupport::ChildProcessOptions hostOptions{{{"HOME", m_dir.string()},
                                                      {"XDG_DATA_HOME", (m_dir / "data").string()},
                                                      {"MEDIA_APP_SCRIPT", (m_dir / "script.txt").string()},
                                                      {"MEDIA_APP_LOG", (m_dir / "media-app.log").string()},
                                                      {"MEDIA_APP_WAIT_MS", "600000"}},
                                                     true};
        if (m_app == MediaApp::Chromium)
        {
            fs::create_directories(m_dir / "tmp");
            hostOptions.environment.emplace_back("TMPDIR", (m_dir / "tmp").string());
        }
        m_host = std::make_unique<TestSupport::ChildProcess>(
            std::vector<std::string>{E2E_VC_HOST, "--plugin", plugin.string()}, hostOptions);
        const std::string portPrefix = "vc-host port ";
        const auto hostPort = m_host->WaitForLine(portPrefix);
        // An early return here or below leaves the remaining members unset and skips WaitUntilUp,
        // so a test has to check Up() before it uses the road.
        if (!hostPort) return;

        std::vector<std::string> desktopArgs{E2E_DESKTOP_PEER, "--host-port", hostPort->substr(portPrefix.size())};
        if (options.desktopLog) desktopArgs.emplace_back("--log");
        m_desktop = std::make_unique<TestSupport::ChildProcess>(desktopArgs, TestSupport::ChildProcessOptions{{}, true});
        const std::string wsPrefix = "desktop-peer ws-port ";
        const auto wsPort = m_desktop->WaitForLine(wsPrefix);
        if (!wsPort) return;
        // The port is kept for ReconnectB, which connects B to the same desktop-peer again.
        m_deskWsPort = std::stoi(wsPort->substr(wsPrefix.size()));

        m_b = std::make_unique<BridgeTest::AppClients>();
        m_client = m_b->Connect(m_deskWsPort);
        m_up = WaitUntilUp();
    }

    Road::~Road()
    {
        // B leaves first, then desktop-peer, then vc-host, the reverse of the start. Members such
        // as m_folder are destroyed after this body, so the processes have been let go by then.
        m_b.reset();
        m_desktop.reset();
        m_host.reset();
    }

    // Waits for the lines in `before` in the given order, then for the acknowledgement, which
    // repeats the command: "chunks 7" is confirmed by "vc-host ok chunks 7". The first wait that
    // fails ends the call with false.
    bool Road::Command(const std::string& command, const std::vector<std::string>& before)
    {
        if (!m_host->WriteLine(command)) return false;
        for (const std::string& part : before)
        {
            if (!m_host->WaitForLine(TestSupport::Contains(part), part)) return false;
        }
        return m_host->WaitForLine("vc-host ok " + command).has_value();
    }

    // Each message takes the next id, but NextRecv does not look at ids. Answers are paired with
    // questions by order alone, so a test reads one answer before it sends the next text.
    void Road::Send(const std::string& data)
    {
        SendText(boost::json::serialize(
            boost::json::object{{"ver", "1.1"}, {"type", "send"}, {"id", m_nextId++}, {"data", data}}));
    }

    // Sends the text without an envelope of its own, which lets a test choose the exact size of
    // the whole message.
    void Road::SendText(const std::string& text)
    {
        m_b->Send(m_client, Utils::Utf8ToWstring(text));
    }

    // Returns the first unread entry that matches and drops the ones before it. With m_seen at 3,
    // six entries and a match at index 4, it leaves m_seen at 5, so index 5 is still there for the
    // next call. The 300 seconds apply to each wait for a further entry, not to the whole search.
    std::optional<std::string> Road::NextEntry(const std::function<bool(const std::string&)>& match)
    {
        for (;;)
        {
            // Entries are copied only when one arrives: some hold megabytes.
            if (!m_b->journal.WaitForSize(m_seen + 1, std::chrono::seconds(300))) return std::nullopt;
            const std::vector<std::string> entries = m_b->journal.Entries();
            while (m_seen < entries.size())
            {
                // The cursor moves before the test, so a matched entry is not handed out a second
                // time.
                const std::string& entry = entries[m_seen++];
                if (match(entry)) return entry;
            }
        }
    }

    // Records a test failure itself, with the last output of both processes, because a missing
    // answer may have been lost on either side of the channel.
    std::optional<std::string> Road::NextRecv()
    {
        const auto entry = NextEntry([this](const std::string& e) { return IsType(Message(e, m_client), "recv"); });
        if (!entry)
        {
            ADD_FAILURE() << "B got no recv message\nvc-host's last lines:\n"
                          << LastLines(*m_host) << "desktop-peer's last lines:\n"
                          << LastLines(*m_desktop);
            return std::nullopt;
        }
        const boost::json::object message = Message(*entry, m_client);
        const boost::json::value* data = message.if_contains("data");
        if (data == nullptr || !data->is_string())
        {
            ADD_FAILURE() << "a recv message without data: " << Shorten(*entry);
            return std::nullopt;
        }
        return std::string(data->as_string());
    }

    // Waits for the journal entry that is exactly "<client> error". Unread entries before it,
    // answers included, are consumed on the way.
    bool Road::WaitBFailed()
    {
        const std::string failed = std::to_string(m_client) + " error";
        return NextEntry([&](const std::string& e) { return e == failed; }).has_value();
    }

    bool Road::ReconnectB()
    {
        m_b->Drop(m_client);
        // m_client must take the new number before the search below, since the waits and Message
        // select B's entries by it.
        m_client = m_b->Connect(m_deskWsPort);
        const std::string open = std::to_string(m_client) + " open";
        return NextEntry([&](const std::string& e) { return e == open; }).has_value();
    }

    bool Road::WaitUntilUp()
    {
        // Both flags must be true in the same message; a state with just one of them is passed
        // over. The if_contains checks come first because at() throws on a missing key.
        const auto entry = NextEntry([this](const std::string& e) {
            const boost::json::object m = Message(e, m_client);
            return IsType(m, "transport_state") && m.if_contains("connected") && m.at("connected") == true &&
                   m.if_contains("remote_connected") && m.at("remote_connected") == true;
        });
        if (!entry) ADD_FAILURE() << "B never heard that the road is up";
        return entry.has_value();
    }

    testing::AssertionResult Road::RoundTrip(const std::string& data)
    {
        Send(data);
        std::optional<std::string> got = NextRecv();
        // The greeting a media application sends once connected reaches B
        // when the channel was already up, at a time of its own.
        const std::string greeting = Texts(m_app).greeting;
        if (got && !m_greeted && !greeting.empty() && *got == greeting)
        {
            // The greeting is skipped at most once per road. If the same text came again, it would
            // be taken as the answer and compared.
            m_greeted = true;
            got = NextRecv();
        }
        if (!got) return testing::AssertionFailure() << "no answer to " << Shorten(data);
        // For "hello", Node has to return "node answers: hello" and Echo plain "hello".
        const std::string expected = Texts(m_app).answerPrefix + data;
        if (*got != expected)
            return testing::AssertionFailure() << "answer " << Shorten(*got) << ", expected " << Shorten(expected);
        return testing::AssertionSuccess();
    }

    testing::AssertionResult Road::Finish()
    {
        // The disconnection is acknowledged before the exit command goes out, so the exit code
        // also covers the plug-in's handling of it.
        if (!Command("disconnect")) return testing::AssertionFailure() << "vc-host did not take the disconnection";
        if (!m_host->WriteLine("exit 0")) return testing::AssertionFailure() << "vc-host is gone";
        const std::optional<int> code = m_host->WaitExit();
        // No exit code at all also differs from 0 and is reported as -999.
        if (code != 0) return testing::AssertionFailure() << "vc-host ended with " << code.value_or(-999);
        return testing::AssertionSuccess();
    }
}
