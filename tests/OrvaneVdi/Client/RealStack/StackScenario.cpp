/*
 * Drives one end-to-end run and lets a test observe it by polling. The constructor prepares the
 * run folder. StartStack then brings up the server, the client and the session, and stores the
 * display that LaunchDesktop passes to the desktop side, so it has to come first. What the local
 * application, the client and the desktop side did is read back from their output files, while B's
 * messages come from a journal indexed across reconnects. The wait methods reread these sources
 * until a condition holds or the limit passes. The destructor stops the processes before it
 * decides whether the folder stays.
 */
#include "StackScenario.h"

#include "Support/FileUrl.h"
#include "Support/WaitUntil.h"
#include "Utils/StringUtils.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

namespace RealStackTest
{
    namespace fs = std::filesystem;
    namespace json = boost::json;

    namespace
    {
        // A file that is missing or cannot be opened reads as an empty string. The polling callers
        // rely on this, since they look at logs that may not exist yet and at /proc entries that
        // may vanish.
        std::string ReadAll(const fs::path& file)
        {
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }

        // The temporary stream closes at the end of the statement, so the text is on file before a
        // process that reads it is started.
        void WriteAll(const fs::path& file, const std::string& text)
        {
            std::ofstream(file, std::ios::trunc) << text;
        }

        // Broken JSON and JSON that is not an object both give an empty object, so a matcher has
        // to test for a key before reading it. A line caught half-written ends up here too and
        // parses properly on a later poll.
        json::object ParseObject(const std::string& text)
        {
            boost::system::error_code ec;
            json::value v = json::parse(text, ec);
            return !ec && v.is_object() ? v.as_object() : json::object();
        }

        // The plug-in's launcher settings for the local application.
        std::string LauncherConfig(LocalApp app)
        {
            // The scripted application gets no arguments because its script and log paths arrive
            // through the environment set in StartStack. The braces in the Chromium arguments
            // below are written to config.ini literally; nothing here fills them in.
            if (app == LocalApp::Scripted) return std::string("OrvVdiJsExe = ").append(ZEV_MEDIA_APP).append("\n");
            return std::string("OrvVdiJsExe = ")
                .append(ZEV_CHROMIUM)
                .append("\nOrvVdiJsArgs = {} --disk-cache-dir={} --headless --no-sandbox --disable-gpu --no-first-run ")
                .append(TestSupport::FileUrl(std::string(ZEV_SOURCE_DIR) + "/tools/media-app-web/page.html"))
                .append("?port={}\n");
        }

        // Calls `fn` with the id and the /proc folder of each process.
        void ForEachProcess(const std::function<void(pid_t, const fs::path&)>& fn)
        {
            std::error_code ec;
            for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec))
            {
                const std::string name = entry.path().filename().string();
                // Only all-digit names are processes: "4211" passes, "self" and "meminfo" are
                // skipped, and stoi never sees text it would throw on.
                if (name.find_first_not_of("0123456789") != std::string::npos) continue;
                fn(static_cast<pid_t>(std::stoi(name)), entry.path());
            }
        }

        // The processes of `group` that still run (not those only waiting
        // to be reaped).
        std::vector<pid_t> GroupMembers(pid_t group)
        {
            std::vector<pid_t> members;
            ForEachProcess([&](pid_t pid, const fs::path& folder) {
                // "pid (name) state ppid pgrp ...": the name may hold anything
                // but the fields after its last ')'.
                const std::string stat = ReadAll(folder / "stat");
                // For "4211 (a) b) S 1 4200 ..." the search from the end finds the second ')',
                // which leaves " S 1 4200 ..." and so state S, parent 1 and group 4200.
                const auto close = stat.rfind(')');
                // A process that ended after the folder was listed reads as an empty string and is
                // passed over here.
                if (close == std::string::npos) return;
                std::istringstream fields(stat.substr(close + 1));
                char state = 0;
                pid_t parent = 0, pgrp = 0;
                // A zombie stays in /proc until its parent reaps it. Counting it would keep
                // StopLaunchedApplications waiting for a process that has already ended.
                if (fields >> state >> parent >> pgrp && pgrp == group && state != 'Z') members.push_back(pid);
            });
            return members;
        }

        // Gives -1 until the prefix and the newline that ends its line are both present. Without
        // the newline check, a poll during a write could take "51" for a port that turns out to be
        // 5123.
        int PortOnLine(const std::string& text, const std::string& prefix)
        {
            const auto at = text.find(prefix);
            if (at == std::string::npos) return -1;
            const auto end = text.find('\n', at);
            if (end == std::string::npos) return -1;
            return std::stoi(text.substr(at + prefix.size(), end - at - prefix.size()));
        }
    }

    std::string Noise(std::size_t size, std::uint32_t seed)
    {
        std::string s(size, ' ');
        std::uint32_t x = seed;
        for (char& c : s)
        {
            // Unsigned arithmetic wraps at 32 bits, so a seed yields the same text on each run.
            // The character is taken from the upper half because the low bits of such a generator
            // repeat after short periods.
            x = x * 1103515245u + 12345u;
            // The range is 33 ('!') to 33 + 89 = 122 ('z'), which holds no space or control
            // character. Only the backslash and the quote in it would need a JSON escape, and the
            // next line replaces them.
            c = char('!' + (x >> 16) % 90);
            if (c == '\\' || c == '"') c = '#';
        }
        return s;
    }

    std::string Pattern(std::size_t size)
    {
        static const char c_alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::string text(size, ' ');
        // The modulus 36 leaves out the array's terminating null. A size of 38 gives the whole
        // alphabet followed by "ab".
        for (std::size_t i = 0; i < size; ++i) text[i] = c_alphabet[i % 36];
        return text;
    }

    std::string SendMessage(std::int64_t id, const std::string& data)
    {
        return json::serialize(json::object{{"ver", "1.1"}, {"type", "send"}, {"id", id}, {"data", data}});
    }

    bool IsBridgeUpState(const json::object& m)
    {
        // An empty object fails the first test, so unparsed entries are simply no match. Once the
        // type fits, `at` throws if "connected" or "remote_connected" is absent. The mere presence
        // of "resuming", whatever its value, means the bridge is not up.
        return m.if_contains("type") && m.at("type") == "transport_state" && m.at("connected") == true &&
               m.at("remote_connected") == true && !m.if_contains("resuming");
    }

    std::vector<std::size_t> ReceivedPacketSizes(const std::string& text)
    {
        static const std::string c_mark = "Packet received [";
        std::vector<std::size_t> sizes;
        for (auto at = text.find(c_mark); at != std::string::npos; at = text.find(c_mark, at + 1))
        {
            const std::size_t from = at + c_mark.size();
            const std::size_t end = text.find_first_not_of("0123456789", from);
            // Accepts "Packet received [1200]" as 1200. An empty bracket, other characters before
            // the ']' or a number cut off by the end of the text is skipped. Sizes keep their
            // order in the text, repeats included.
            if (end != from && end != std::string::npos && text[end] == ']')
            {
                sizes.push_back(std::stoul(text.substr(from, end - from)));
            }
        }
        return sizes;
    }

    Scenario::Scenario(const ScenarioOptions& options) : m_options(options)
    {
        char pattern[] = "/tmp/zev-realstack-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a run folder");
        m_run = pattern;
        // mkdtemp makes the folder accessible to its owner alone; the session's user needs to get
        // into it as well.
        fs::permissions(m_run, fs::perms(0755));
        fs::create_directories(m_run / "plugin");
        fs::create_directories(m_run / "stack");
        fs::create_directories(m_run / "home");
        fs::copy_file(ZEV_PLUGIN, m_run / "plugin" / "libZevVMwarePlugin.so");
        // Logging to the console puts the plug-in's log into client.out, which ClientOutput and
        // WaitClient read. Each piece ends with a newline so that the next one, including the
        // caller's pluginConfig, starts on its own line.
        std::string config = "LogToCout = true\n" + LauncherConfig(m_options.app);
        // This turns on the packet log for the client's side; LaunchDesktop adds "--log" for the
        // desktop's side.
        if (m_options.packetLog) config += "LogNodes = R = 4\n";
        config += m_options.pluginConfig;
        WriteAll(m_run / "plugin" / "config.ini", config);
        WriteAll(m_run / "local.script", m_options.localScript);
        m_stack = std::make_unique<RdpStack::Stack>(m_run / "stack");
    }

    Scenario::~Scenario()
    {
        // The order matters: B leaves first, then the desktop side and the stack go. The client is
        // thus dealt with before its process group is searched for leftovers, and the folder is
        // removed or reported last.
        if (m_bClient >= 0) m_b.Drop(m_bClient);
        m_desktop.reset();
        m_stack.reset();
        StopLaunchedApplications();
        std::error_code ec;
        // HasFailure covers failed assertions. An exception still unwinding through the test has
        // not been recorded by GoogleTest yet, so it is checked separately; otherwise the logs of
        // such a run would be deleted.
        if (!testing::Test::HasFailure() && std::uncaught_exceptions() == 0)
        {
            // The error code form keeps a failed removal from throwing out of the destructor.
            fs::remove_all(m_run, ec);
            return;
        }
        // The plug-in's copy is the build's; every log stays.
        fs::remove(m_run / "plugin" / "libZevVMwarePlugin.so", ec);
        std::cout << KeptLogs() << std::flush;
    }

    // Uses only the folder, the display and the run count, so the destructor can call it after the
    // stack is gone. Files that were never written are listed with "(none)".
    std::string Scenario::KeptLogs() const
    {
        // What each file of a run holds, by its path in the run's folder.
        const std::vector<std::pair<std::string, std::string>> known = {
            {"stack/xrdp.log", "xrdp, the server (its log)"},
            {"stack/xrdp.out", "xrdp's own output"},
            {"stack/sesman.log", "xrdp-sesman, the session manager"},
            {"stack/sesman.out", "xrdp-sesman's own output, with the session's programs'"},
            {fs::relative(RdpStack::ChannelServerLog(m_run / "stack", m_display), m_run).string(),
             "xrdp-chansrv, the channel relay between xrdp and the desktop side"},
            {"stack/client.out", "xfreerdp with the plug-in's console log"},
            {"local.log", "the local media application's events"},
        };
        std::ostringstream text;
        text << "The run's folder is kept: " << m_run.string() << "\n";
        for (const auto& [file, what] : known)
        {
            text << "  " << file << (fs::exists(m_run / file) ? "" : " (none)") << ": " << what << "\n";
        }
        for (int i = 1; i <= m_desktopRuns; ++i)
        {
            text << "  desktop-" << i << ".out: rdp-desktop-peer, the desktop side, run " << i << "\n";
        }
        return text.str();
    }

    void Scenario::StartStack()
    {
        m_stack->StartServer();
        // Chromium's socket paths in the temporary folder must stay short.
        m_stack->StartClient(m_run / "plugin" / "libZevVMwarePlugin.so",
                             {{"HOME", (m_run / "home").string()},
                              {"TMPDIR", "/tmp"},
                              {"MEDIA_APP_SCRIPT", (m_run / "local.script").string()},
                              {"MEDIA_APP_LOG", (m_run / "local.log").string()},
                              {"MEDIA_APP_WAIT_MS", "120000"}});
        // The client's process id serves as its group id, which holds only while the client leads
        // its own group. It is stored before the wait so that, if no session comes up and this
        // method throws, the destructor can still stop what the client launched.
        m_clientGroup = m_stack->Client().Pid();
        m_display = m_stack->WaitSession(TestSupport::kWaitLimit);
        if (m_display.empty()) throw std::runtime_error("no session came up; see " + Where());
    }

    pid_t Scenario::ChannelServer() const
    {
        pid_t found = -1;
        const std::string display = "DISPLAY=" + m_display;
        ForEachProcess([&](pid_t pid, const fs::path& folder) {
            // The kernel ends the name in `comm` with a newline, so the comparison includes it.
            if (ReadAll(folder / "comm") != "xrdp-chansrv\n") return;
            std::istringstream environment(ReadAll(folder / "environ"));
            for (std::string entry; std::getline(environment, entry, '\0');)
            {
                // Entries in `environ` are separated by null characters and compared whole, so
                // "DISPLAY=:1" does not match the relay of "DISPLAY=:10". If several processes
                // match, the last one listed is returned.
                if (entry == display) found = pid;
            }
        });
        return found;
    }

    void Scenario::StopLaunchedApplications() const
    {
        // The plug-in never stops the application it launched; it runs in
        // the client's process group, which outlives the client.
        if (m_clientGroup <= 0) return;
        // The processes are asked to end first. Those still in the group after the default wait
        // are listed afresh and killed, so ids that have gone meanwhile are not signalled again.
        for (pid_t pid : GroupMembers(m_clientGroup)) ::kill(pid, SIGTERM);
        if (!TestSupport::WaitUntil([this] { return GroupMembers(m_clientGroup).empty(); }))
        {
            for (pid_t pid : GroupMembers(m_clientGroup)) ::kill(pid, SIGKILL);
        }
    }

    fs::path Scenario::LaunchDesktop(const std::vector<std::string>& args)
    {
        // Runs count from 1, as KeptLogs and DesktopOutput expect. A new file for each run also
        // keeps StartDesktop from picking up the port printed by an earlier one.
        const fs::path output = m_run / ("desktop-" + std::to_string(++m_desktopRuns) + ".out");
        std::vector<std::string> argv = {ZEV_RDP_DESKTOP_PEER};
        if (m_options.packetLog) argv.push_back("--log");
        argv.insert(argv.end(), args.begin(), args.end());
        // Needs the display found by StartStack. The new Daemon is constructed before the
        // assignment destroys one still held, so end the previous run with StopDesktop if the two
        // must not overlap.
        m_desktop = std::make_unique<RdpStack::Daemon>(argv, std::map<std::string, std::string>{{"DISPLAY", m_display}},
                                                       output);
        return output;
    }

    void Scenario::StartDesktopTool(const std::vector<std::string>& args, const std::string& config)
    {
        const fs::path file = m_run / "desktop-config.ini";
        // Written before the launch because the process gets its path as an argument. Each call
        // overwrites the previous tool's settings.
        WriteAll(file, config);
        std::vector<std::string> all = {"--config", file.string()};
        all.insert(all.end(), args.begin(), args.end());
        LaunchDesktop(all);
    }

    void Scenario::StartDesktop()
    {
        const fs::path output = LaunchDesktop({});
        int port = -1;
        // PortOnLine returns -1 while the line is missing or incomplete, which keeps the wait
        // going.
        if (!TestSupport::WaitUntil([&] { return (port = PortOnLine(ReadAll(output), "rdp-desktop-peer ws-port ")) > 0; }))
        {
            throw std::runtime_error("rdp-desktop-peer gave no port; see " + Where());
        }
        // After a restart, B's old connection is replaced. The journal keeps the old entries, but
        // BMessage then matches only the new client's number, so pass BSize() as `from` to look at
        // later entries only.
        if (m_bClient >= 0) m_b.Drop(m_bClient);
        m_bClient = m_b.Connect(port);
    }

    int Scenario::StopDesktop(int signal)
    {
        m_desktop->Signal(signal);
        // Needs a desktop side that is running. If it does not exit within the limit there is no
        // status, and -SIGKILL (-9) is returned instead.
        const std::optional<int> status = m_desktop->WaitExit(TestSupport::kWaitLimit);
        m_desktop.reset();
        return status.value_or(-SIGKILL);
    }

    bool Scenario::WaitBridgeUp(std::size_t from)
    {
        // Index 0 is a valid match, so the test is against -1 and not for a nonzero value.
        return WaitB(IsBridgeUpState, from) >= 0;
    }

    int Scenario::WaitB(const std::function<bool(const json::object&)>& match, std::size_t from,
                        std::chrono::milliseconds limit)
    {
        int found = -1;
        (void)TestSupport::WaitUntil(
            [&] {
                const std::vector<std::string> all = m_b.journal.Entries();
                for (std::size_t i = from; i < all.size(); ++i)
                {
                    // Entries that are not a message of the current client reach `match` as an
                    // empty object, so it must accept one without throwing. The index found counts
                    // journal entries, not messages; to wait for the next match, pass it plus one
                    // as `from`.
                    if (match(BMessage(i)))
                    {
                        found = int(i);
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }

    void Scenario::SendFromB(const std::string& text)
    {
        m_b.Send(m_bClient, Utils::Utf8ToWstring(text));
    }

    json::object Scenario::BMessage(std::size_t index) const
    {
        const std::vector<std::string> all = m_b.journal.Entries();
        const std::string prefix = std::to_string(m_bClient) + " text ";
        // With client 3, an entry has to start with "3 text "; one of client 13 or another kind of
        // event gives an empty object, as does an index past the end.
        if (index >= all.size() || all[index].rfind(prefix, 0) != 0) return {};
        return ParseObject(all[index].substr(prefix.size()));
    }

    std::vector<std::string> Scenario::LocalLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(ReadAll(m_run / "local.log"));
        // Before the application has created its log the list is empty. A last line still being
        // written is returned as far as it goes.
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::vector<json::object> Scenario::LocalMessages() const
    {
        std::vector<json::object> messages;
        for (const std::string& line : LocalLines())
        {
            // The 5 is the length of "text ". A message that does not parse stays in the list as
            // an empty object, so the positions used by WaitLocal's `from` do not shift.
            if (line.rfind("text ", 0) == 0) messages.push_back(ParseObject(line.substr(5)));
        }
        return messages;
    }

    bool Scenario::WaitLocal(const std::function<bool(const json::object&)>& match,
                             std::chrono::milliseconds limit, std::size_t from) const
    {
        return TestSupport::WaitUntil(
            [&] {
                const std::vector<json::object> all = LocalMessages();
                // The minimum keeps the start within the list: with `from` 3 and one message so
                // far the range is empty and the wait goes on.
                return std::any_of(all.begin() + std::ptrdiff_t(std::min(from, all.size())), all.end(), match);
            },
            limit);
    }

    bool Scenario::WaitLocalLines(const std::string& line, std::size_t count) const
    {
        return TestSupport::WaitUntil([&] {
            const std::vector<std::string> lines = LocalLines();
            // Counts from the start of the log and accepts more than `count`. To wait for one
            // further occurrence, pass the number already seen plus one.
            return std::size_t(std::count(lines.begin(), lines.end(), line)) >= count;
        });
    }

    std::string Scenario::ClientOutput() const
    {
        return ReadAll(m_run / "stack" / "client.out");
    }

    std::string Scenario::DesktopOutput() const
    {
        std::string all;
        // Joins the output of all runs in launch order, so text from before a restart is still
        // found.
        for (int i = 1; i <= m_desktopRuns; ++i) all += ReadAll(m_run / ("desktop-" + std::to_string(i) + ".out"));
        return all;
    }

    bool Scenario::WaitClient(const std::string& text, std::chrono::milliseconds limit) const
    {
        // Searches the whole output since the client started, so text printed before the call
        // satisfies the wait at once.
        return TestSupport::WaitUntil([&] { return ClientOutput().find(text) != std::string::npos; }, limit);
    }

    std::string Scenario::Where() const
    {
        return m_run.string();
    }
}
