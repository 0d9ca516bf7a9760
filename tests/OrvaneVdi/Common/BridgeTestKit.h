#pragma once
// The test kit of the bridge:
//  - LogJournal: a log root of its own whose one direction writes each
//    record, as "<path>|<tag>|<text>" in UTF-8, into a journal that any
//    thread may read;
//  - LibraryLog: the same for the process's own log tree, where the
//    WebSocket library writes ("R.ZevWebSock..."), while it lives;
//  - ThreadHost: a message thread on which the objects under test live; Run
//    executes a function there and waits for it;
//  - AppClients: WebSocket clients standing for the local application,
//    owned on a thread of their own; each records "open", "text <UTF-8>"
//    and "error" entries with its number in front ("0 open");
//  - WaitEntry / CountEntries: bounded waits and counts on a journal;
//  - Noise: printable text that zlib cannot shrink much;
//  - TextsRead: the text messages every WebSocket of the process has read;
//  - WithConfig: a scenario in a process of its own, after the
//    configuration was built from a given config.ini text.

#include "Support/Journal.h"
#include "Support/OwnProcess.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevWebSock/IWebSockEvents.h"
#include "ZevWebSock/WebSocket.h"
#include "iCore/MsgThread.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace BridgeTest
{
    // The first entry after `from` for which match holds; its index, or -1
    // once the tests' wait limit has passed.
    int WaitEntry(const TestSupport::Journal& journal, const std::function<bool(const std::string&)>& match,
                  std::size_t from = 0);
    // The same for an entry that holds `part`.
    int WaitEntry(const TestSupport::Journal& journal, const std::string& part, std::size_t from = 0);
    std::size_t CountEntries(const TestSupport::Journal& journal, const std::string& part);
    std::string Dump(const TestSupport::Journal& journal);

    // `size` printable characters from a fixed generator, without a
    // backslash or a double quote, so that a JSON string holds them as they are.
    std::string Noise(std::size_t size);

    std::int64_t TextsRead();

    void WithConfig(const std::string& ini, const std::function<void(TestSupport::ChildChecks&)>& body);

    class LogJournal
    {
    public:
        LogJournal();
        ~LogJournal();

        // A node under the journal's own root.
        ZevLogV2::Log& Node() { return *m_node; }

        TestSupport::Journal lines;

    private:
        std::unique_ptr<ZevLogV2::LogRoot> m_root;
        std::unique_ptr<ZevLogV2::Log> m_node;
    };

    class LibraryLog
    {
    public:
        // Also makes the library's node write at every level.
        LibraryLog();
        ~LibraryLog();

        TestSupport::Journal lines;
    };

    class ThreadHost
    {
    public:
        explicit ThreadHost(const std::string& name = "Bridge");
        ~ThreadHost();

        void Run(const std::function<void()>& fn);
        iCore::MsgThread& Thread() { return *m_thread; }

    private:
        std::unique_ptr<iCore::MsgThread> m_thread;
    };

    class AppClients : public ZevWebSock::IWebSockEvents
    {
    public:
        AppClients();
        ~AppClients() override;

        // A new client of ws://127.0.0.1:<port>; its number.
        int Connect(int port);
        void Send(int client, const std::wstring& text);
        // Destroys the client: the server sees its connection fail.
        void Drop(int client);
        // Stops (or resumes) the client's reading: once its window is full
        // it reads nothing more, and the server's writes back up.
        void PauseRecv(int client, bool paused);

        TestSupport::Journal journal;

        void WsOnConnected(ZevWebSock::WebSocket& socket) override;
        void WsOnData(ZevWebSock::WebSocket& socket, const ZevWebSock::WsData& data) override;
        void WsOnError(ZevWebSock::WebSocket& socket, const ZevWebSock::WsError& error) override;

    private:
        int Number(const ZevWebSock::WebSocket& socket) const;

        ThreadHost m_host{"AppClients"};
        std::vector<std::unique_ptr<ZevWebSock::WebSocket>> m_clients;
    };
}
