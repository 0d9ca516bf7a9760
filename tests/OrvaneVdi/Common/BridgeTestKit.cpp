/*
 * Gathers log records and WebSocket events into journals, which a test then polls by substring or
 * predicate. A record passes from a log root through a formatter to a device that appends it to
 * the owner's journal; AppClients appends its socket events directly. Objects bound to a message
 * thread are made, used and destroyed through ThreadHost::Run, which returns only after the
 * function has run. The destructors detach or destroy whatever writes to a journal while that
 * journal still exists.
 */
#include "BridgeTestKit.h"

#include "AppUtils/AppConfig.h"
#include "Support/ConfigScenario.h"
#include "Support/ProcessStartup.h"
#include "Support/WaitUntil.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogDirectionIntfV2.h"
#include "ZevLogV2/ZevLogRecordV2.h"
#include "ZevWebSock/WebSockOptions.h"
#include "ZevWebSock/details/DetailStats.h"
#include "ZevWebSock/details/WebSockLog.h"
#include "iCore/MsgThreadFn.h"

#include <boost/make_shared.hpp>

namespace BridgeTest
{
    namespace
    {
        // Message threads need the application's start-up in every process.
        const bool g_startup = TestSupport::ProcessStartup::Register();
    }

    // The search includes entry `from` itself, so a caller looking for the next match after index
    // i passes i + 1.
    int WaitEntry(const TestSupport::Journal& journal, const std::function<bool(const std::string&)>& match,
                  std::size_t from)
    {
        int found = -1;
        const bool ok = TestSupport::WaitUntil([&] {
            // Taken anew on each poll, so that entries added since the last one are seen.
            const std::vector<std::string> entries = journal.Entries();
            for (std::size_t i = from; i < entries.size(); ++i)
            {
                if (match(entries[i]))
                {
                    found = int(i);
                    return true;
                }
            }
            return false;
        });
        return ok ? found : -1;
    }

    int WaitEntry(const TestSupport::Journal& journal, const std::string& part, std::size_t from)
    {
        return WaitEntry(journal, [&](const std::string& e) { return e.find(part) != std::string::npos; }, from);
    }

    std::size_t CountEntries(const TestSupport::Journal& journal, const std::string& part)
    {
        std::size_t n = 0;
        // An entry counts once however often it holds the part, and an empty part matches every
        // entry.
        for (const std::string& e : journal.Entries()) n += e.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

    std::string Noise(std::size_t size)
    {
        std::string s(size, ' ');
        // The fixed start value gives the same text on every run, and a shorter text is the
        // beginning of a longer one.
        std::uint32_t x = 12345;
        for (char& c : s)
        {
            x = x * 1103515245u + 12345u;
            // The upper half of x is reduced to 0..89 and shifted to '!'..'z'. In the first round
            // x wraps to 3554416254, x >> 16 is 54236, the remainder is 56, and the character is
            // 'Y'.
            c = char('!' + (x >> 16) % 90);
            if (c == '\\' || c == '"') c = '#';
        }
        return s;
    }

    std::int64_t TextsRead()
    {
        // A running total for the whole process: what one step caused is the difference of two
        // readings.
        return ZevWebSock::details::DetStatsInstance().LockPtr()->m_recvText.Count();
    }

    std::string Dump(const TestSupport::Journal& journal)
    {
        std::string all;
        for (const std::string& e : journal.Entries()) all += e + "\n";
        return all;
    }

    void WithConfig(const std::string& ini, const std::function<void(TestSupport::ChildChecks&)>& body)
    {
        // The text serves both as the scenario's name and as the file's content. The configuration
        // is set before body runs, so body may build objects that need it.
        TestSupport::RunConfigScenarios({{ini, ini, [&](const TestSupport::ConfigFolder& dir, TestSupport::ChildChecks& checks) {
                                              AppUtils::AppConfigInstanceSet(dir.Params());
                                              body(checks);
                                          }}});
    }

    namespace
    {
        class JournalFormatter : public ZevLogV2::IFormatter
        {
        public:
            std::wstring Format(const ZevLogV2::LogRecord& record) const override
            {
                return Utils::Utf8ToWstring(record.m_path + "|" + record.m_tagName + "|") + record.m_text;
            }
            std::wstring Header() const override { return std::wstring(); }
            std::wstring Footer() const override { return std::wstring(); }
        };

        class JournalDevice : public ZevLogV2::IOutputDevice
        {
        public:
            explicit JournalDevice(TestSupport::Journal& journal) : m_journal(journal) {}
            void Write(const std::wstring& text) override
            {
                // An empty header or footer leaves no entry, so indexes and counts cover records
                // only.
                if (!text.empty()) m_journal.Add(Utils::WstringToUtf8(text));
            }

        private:
            TestSupport::Journal& m_journal;
        };
    }

    namespace
    {
        ZevLogV2::LogDirections::Direction JournalDirection(TestSupport::Journal& journal)
        {
            return {"journal", boost::make_shared<JournalFormatter>(), boost::make_shared<JournalDevice>(journal)};
        }
    }

    LogJournal::LogJournal() : m_root(std::make_unique<ZevLogV2::LogRoot>())
    {
        m_root->ChangeDirections([this](ZevLogV2::LogDirections& dirs) {
            // With the root's earlier directions gone, its records reach the journal alone.
            dirs.Clear();
            dirs.Add(JournalDirection(lines));
        });
        // The node's name begins the recorded paths, as in "T.Plugin.WsSrv".
        m_node = std::make_unique<ZevLogV2::Log>(*m_root, "T");
    }

    LogJournal::~LogJournal()
    {
        // The node was built on the root, so it goes first.
        m_node.reset();
        m_root.reset();
    }

    LibraryLog::LibraryLog()
    {
        // Adds to the existing directions instead of replacing them, because this tree belongs to
        // the whole process.
        ZevLogV2::Instance().ChangeDirections([this](ZevLogV2::LogDirections& dirs) { dirs.Add(JournalDirection(lines)); });
        ZevWebSock::details::LogNode().SetLevel(ZevLogV2::c_allLevels, true);
    }

    LibraryLog::~LibraryLog()
    {
        // The direction's device refers to `lines`, so it is taken out here, before the members
        // are destroyed.
        ZevLogV2::Instance().ChangeDirections([](ZevLogV2::LogDirections& dirs) { dirs.Remove("journal"); });
    }

    ThreadHost::ThreadHost(const std::string& name)
        : m_thread(std::make_unique<iCore::MsgThread>(name, Platform::Thread::NormalPriority, true,
                                                      iCore::MsgThreadStrict))
    {
    }

    ThreadHost::~ThreadHost()
    {
        m_thread.reset();
    }

    void ThreadHost::Run(const std::function<void()>& fn)
    {
        // The caller waits, so fn may use the caller's locals by reference.
        iCore::MsgThreadFnBlocked(*m_thread, fn);
    }

    AppClients::AppClients() = default;

    AppClients::~AppClients()
    {
        // The sockets are destroyed on the thread that made them, while the journal and the host
        // still exist.
        m_host.Run([this] { m_clients.clear(); });
    }

    int AppClients::Connect(int port)
    {
        int n = 0;
        m_host.Run([&] {
            ZevWebSock::WebSockOptions options;
            options.m_addr = ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, port);
            m_clients.push_back(std::make_unique<ZevWebSock::WebSocket>(*this, options));
            n = int(m_clients.size()) - 1;
        });
        return n;
    }

    void AppClients::Send(int client, const std::wstring& text)
    {
        m_host.Run([&] { m_clients.at(client)->Send(ZevWebSock::WsData(text)); });
    }

    void AppClients::Drop(int client)
    {
        // The slot stays behind as null, so the other clients keep their numbers: after Drop(0)
        // the next Connect returns 1. A dropped number must not be passed to Send or PauseRecv.
        m_host.Run([&] { m_clients.at(client).reset(); });
    }

    void AppClients::PauseRecv(int client, bool paused)
    {
        m_host.Run([&] { m_clients.at(client)->PauseRecv(paused); });
    }

    int AppClients::Number(const ZevWebSock::WebSocket& socket) const
    {
        // Reads m_clients without a lock, so it belongs on the host thread, where the vector is
        // changed. Null slots of dropped clients match no socket.
        for (std::size_t i = 0; i < m_clients.size(); ++i)
            if (m_clients[i].get() == &socket) return int(i);
        return -1;
    }

    void AppClients::WsOnConnected(ZevWebSock::WebSocket& socket)
    {
        journal.Add(std::to_string(Number(socket)) + " open");
    }

    void AppClients::WsOnData(ZevWebSock::WebSocket& socket, const ZevWebSock::WsData& data)
    {
        const std::string text = data.IsTextMessage() ? Utils::WstringToUtf8(data.GetTextMessage()) : "<binary>";
        journal.Add(std::to_string(Number(socket)) + " text " + text);
    }

    void AppClients::WsOnError(ZevWebSock::WebSocket& socket, const ZevWebSock::WsError&)
    {
        journal.Add(std::to_string(Number(socket)) + " error");
    }
}
