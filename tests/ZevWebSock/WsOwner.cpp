/*
 * Keeps WebSocket servers and connections on one message thread and turns their callbacks into
 * journal entries a test can wait for. Work goes in through On(), which blocks the test thread;
 * events come back as a value stored in a vector followed by a journal entry. That order matters,
 * since a test reads the value once it has seen the entry. WaitFor() moves a cursor forward
 * through the journal, so a test must name its expectations in the order in which they happen. A
 * server has to be started first, because its port is known only from its listen event.
 */
#include "WsOwner.h"

#include "NodePeer.h"
#include "Utils/StringUtils.h"
#include "iCore/MsgThreadFn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace WsTest
{
    WsOwner::WsOwner()
        : m_thread(std::make_unique<iCore::MsgThread>("WsOwner", Platform::Thread::NormalPriority, true,
                                                      iCore::MsgThreadStrict))
    {
    }

    // The sockets and the server are destroyed on the thread that made them, so this has to happen
    // while m_thread still runs. The journal and the value vectors outlive the destructor's body,
    // so an event handled until then can still be recorded.
    WsOwner::~WsOwner()
    {
        On([this] {
            clients.clear();
            accepted.clear();
            server.reset();
        });
        m_thread.reset();
    }

    // Because the call returns only after fn has run, callers may capture their locals by
    // reference.
    void WsOwner::On(const std::function<void()>& fn)
    {
        iCore::MsgThreadFnBlocked(*m_thread, fn);
    }

    // Port 0 lets the system choose; the real port arrives with WsOnStartListen. Returns 0 when no
    // listen event came in time.
    int WsOwner::StartServer()
    {
        On([this] {
            server = std::make_unique<ZevWebSock::WebSocketSrv>(
                *this, ZevWebSock::WebSockSrvOptions(ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 0), "test",
                                                     nullptr));
        });
        // The wait stays outside On(): the listen event needs the owner's thread, which a wait
        // inside fn would keep busy.
        if (!WaitFor("listen ")) return 0;
        return listened.back().Port();
    }

    // Returns before the connection is up; wait for "connected" to know that it is. The reference
    // stays valid when clients grows, since the vector moves the pointers and not the sockets.
    ZevWebSock::WebSocket& WsOwner::Connect(const ZevWebSock::WebSockOptions& options)
    {
        On([&] { clients.push_back(std::make_unique<ZevWebSock::WebSocket>(*this, options, limits)); });
        return *clients.back();
    }

    // The n-th connection must already be adopted, so wait for its "new connection" entry first;
    // at() throws for an index out of range. With adopt off, accepted gets no new sockets.
    ZevWebSock::WebSocket& WsOwner::Accepted(std::size_t n)
    {
        ZevWebSock::WebSocket* socket = nullptr;
        On([&] { socket = accepted.at(n).get(); });
        return *socket;
    }

    void WsOwner::Send(ZevWebSock::WebSocket& socket, const ZevWebSock::WsData& data)
    {
        On([&] { socket.Send(data); });
    }

    int WsOwner::State(ZevWebSock::WebSocket& socket)
    {
        int state = -1;
        On([&] { state = socket.GetState(); });
        return state;
    }

    // With five messages, fromEnd 1 reads index 5 - 1 - 1 = 3. If there are too few, the unsigned
    // subtraction wraps to a huge index and at() throws. The result is a copy, so later messages
    // cannot move it.
    ZevWebSock::WsData WsOwner::Received(std::size_t fromEnd)
    {
        std::optional<ZevWebSock::WsData> data;
        On([&] { data.emplace(received.at(received.size() - 1 - fromEnd)); });
        return *data;
    }

    // Entries passed over are used up as well: after "connected", "data text 5", a wait for "data"
    // skips "connected", and a later wait for that one finds only a new one.
    bool WsOwner::WaitFor(const std::string& prefix, int ms)
    {
        // One deadline covers all rounds, so a stream of other entries cannot prolong the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;)
        {
            const std::vector<std::string> entries = journal.Entries();
            for (; m_cursor < entries.size(); ++m_cursor)
            {
                if (entries[m_cursor].rfind(prefix, 0) == 0)
                {
                    // An event on the wrong thread fails the test, but the wait still counts as
                    // met and the test goes on.
                    EXPECT_THAT(entries[m_cursor], testing::Not(testing::HasSubstr("off the owner's thread")));
                    ++m_cursor;
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The journal is searched before the time is checked, so an entry already there is
            // found even with ms 0. Waiting for one entry more than the snapshot held also catches
            // an entry added since it was taken.
            if (left.count() <= 0 || !journal.WaitForSize(entries.size() + 1, left))
            {
                std::string all;
                for (const std::string& e : journal.Entries()) all += e + "\n";
                ADD_FAILURE() << "no '" << prefix << "' entry; the owner saw:\n" << all;
                return false;
            }
        }
    }

    // The remark goes at the end so that the prefix search in WaitFor() still finds the entry and
    // can report it.
    void WsOwner::Record(const std::string& entry)
    {
        journal.Add(m_thread->InCurrentThreadContext() ? entry : entry + " (off the owner's thread)");
    }

    void WsOwner::WsOnConnected(ZevWebSock::WebSocket&)
    {
        Record("connected");
    }

    void WsOwner::WsOnData(ZevWebSock::WebSocket&, const ZevWebSock::WsData& data)
    {
        // Stored before the entry is written, so that whoever sees the entry finds the message in
        // place.
        received.push_back(data);
        Record(std::string(data.IsTextMessage() ? "data text " : "data bin ") + std::to_string(Bytes(data).size()));
    }

    void WsOwner::WsOnError(ZevWebSock::WebSocket&, const ZevWebSock::WsError& error)
    {
        errors.push_back(error);
        Record("error " + error.m_type.ToString());
    }

    void WsOwner::WsOnSendRoom(ZevWebSock::WebSocket&)
    {
        Record("send room");
    }

    void WsOwner::WsOnStartListen(ZevWebSock::WebSocketSrv&, const ZevNet::HostAddr& addr)
    {
        listened.push_back(addr);
        Record("listen " + std::to_string(addr.Port()));
    }

    void WsOwner::WsOnNewConnection(ZevWebSock::WebSocketSrv&, const ZevWebSock::WebSockHandle& handle)
    {
        // Set adopt and limits before a client connects, as they are read here, at the moment the
        // connection arrives.
        if (adopt)
        {
            accepted.push_back(std::make_unique<ZevWebSock::WebSocket>(*this, handle, limits));
        }
        else
        {
            keptHandles.push_back(handle);
        }
        Record("new connection");
    }

    void WsOwner::WsOnServerError(ZevWebSock::WebSocketSrv&, const ZevWebSock::WsError& error)
    {
        errors.push_back(error);
        Record("server error " + error.m_type.ToString());
    }

    ZevWebSock::WebSockOptions LoopbackOptions(int port)
    {
        ZevWebSock::WebSockOptions options;
        options.m_addr = ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, port);
        return options;
    }

    ZevWebSock::WsData PatternText(std::size_t size)
    {
        return ZevWebSock::WsData(Utils::Utf8ToWstring(Pattern(size)));
    }

    ZevWebSock::WsData PatternBinary(std::size_t size)
    {
        const std::string bytes = Pattern(size);
        return ZevWebSock::WsData(Utils::ByteArray(bytes.data(), bytes.size()));
    }

    // Brings both kinds to one form, so that sizes and contents compare alike: text counts in
    // UTF-8 bytes, not in wide characters.
    std::string Bytes(const ZevWebSock::WsData& data)
    {
        if (data.IsTextMessage()) return Utils::WstringToUtf8(data.GetTextMessage());
        const Utils::ByteArray& b = data.GetBinaryData();
        return std::string(reinterpret_cast<const char*>(b.Data()), b.Size());
    }
}
