/*
 * Runs the sockets and servers of a test on one message thread and turns their callbacks into
 * journal entries that the test thread waits for. Calls go in through On(), which blocks until the
 * owner's thread has run them; events come back through the callbacks, which store their payload
 * first and then call Record(). WaitFor() and Settled() read the journal from a shared cursor, so
 * entries are consumed in order and one that was skipped is not found again.
 */
#include "NetOwner.h"

#include "Support/ProcessStartup.h"
#include "ZevNet/NetThread.h"
#include "iCore/MsgThreadFn.h"

#include <boost/asio/ip/tcp.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
    // Message threads need the application's deferred initialisers.
    const bool g_startup = TestSupport::ProcessStartup::Register();
}

namespace NetTest
{
    NetOwner::NetOwner()
        : m_thread(std::make_unique<iCore::MsgThread>("NetOwner", Platform::Thread::NormalPriority, true,
                                                      iCore::MsgThreadStrict))
    {
    }

    NetOwner::~NetOwner()
    {
        // The sockets and the server were built with a reference to this thread, so they are
        // destroyed on it while it still runs. Left to the members' own destruction they would go
        // after m_thread, which is declared later and so destroyed first.
        On([this] {
            clients.clear();
            accepted.clear();
            udp.clear();
            server.reset();
        });
        m_thread.reset();
    }

    void NetOwner::On(const std::function<void()>& fn)
    {
        iCore::MsgThreadFnBlocked(*m_thread, fn);
    }

    bool NetOwner::WaitFor(const std::string& prefix)
    {
        for (;;)
        {
            const std::vector<std::string> entries = journal.Entries();
            for (; m_cursor < entries.size(); ++m_cursor)
            {
                // A starts-with test, so "data 5" also matches "data 512".
                if (entries[m_cursor].rfind(prefix, 0) == 0)
                {
                    ++m_cursor;
                    return true;
                }
            }
            // Waits for one entry more than the copy held. An entry added since the copy was taken
            // already satisfies this, so none is missed.
            if (!journal.WaitForSize(entries.size() + 1))
            {
                std::string all;
                for (const std::string& e : journal.Entries()) all += e + "\n";
                ADD_FAILURE() << "no '" << prefix << "' entry; the owner saw:\n" << all;
                return false;
            }
        }
    }

    std::vector<std::string> NetOwner::Settled()
    {
        // NetThread first (what it runs posts to the owner), then the owner.
        ZevNet::RunBlocked().Run([] {});
        On([] {});
        const std::vector<std::string> entries = journal.Entries();
        // The cursor stays where it is, so a second call returns the same entries again, plus
        // newer ones.
        return std::vector<std::string>(entries.begin() + static_cast<std::ptrdiff_t>(m_cursor), entries.end());
    }

    ZevNet::HostAddr NetOwner::StartServer(ZevNet::TcpSocketServer::AcceptMode mode)
    {
        ZevNet::HostAddr address;
        On([&] {
            server = std::make_unique<ZevNet::TcpSocketServer>(*m_thread, ServerRef());
            // Port 0 lets the system choose, so the real port is known only from Address() after
            // Listen().
            EXPECT_TRUE(server->Listen(ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 0), mode));
            address = server->Address();
        });
        return address;
    }

    ZevNet::TcpSocket& NetOwner::Connect(const ZevNet::HostAddr& addr)
    {
        On([&] {
            clients.push_back(std::make_unique<ZevNet::TcpSocket>(*m_thread, TcpRef()));
            clients.back()->ConnectToHost(addr);
        });
        // Waits outside On(): the event is recorded on the owner's thread, which must be free to
        // run it.
        EXPECT_TRUE(WaitFor("connected"));
        return *clients.back();
    }

    void NetOwner::Record(const std::string& entry)
    {
        // The mark goes at the end, so WaitFor() still matches such an entry by its prefix; only a
        // comparison of whole entries shows it.
        journal.Add(m_thread->InCurrentThreadContext() ? entry : entry + " (off the owner's thread)");
    }

    void NetOwner::Connected(ZevNet::SocketId)
    {
        Record("connected");
    }

    void NetOwner::AllDataSent(ZevNet::SocketId)
    {
        Record("all sent");
    }

    void NetOwner::ReceiveData(boost::shared_ptr<ZevNet::SocketData> received)
    {
        // Stored before the entry is written, because the entry tells the test thread that the
        // vector may be read.
        data.push_back(received);
        Record("data " + std::to_string(received->m_data.Size()));
    }

    void NetOwner::Error(boost::shared_ptr<ZevNet::SocketError> error)
    {
        errors.push_back(error);
        Record("error " + std::to_string(error->m_code));
    }

    void NetOwner::SocketErrorOccur(boost::shared_ptr<ZevNet::SocketError> error)
    {
        errors.push_back(error);
        Record("udp error " + std::to_string(error->m_code));
    }

    void NetOwner::NewConnection(boost::shared_ptr<ZevNet::TcpSocket> socket)
    {
        socket->SetUser(TcpRef());
        accepted.push_back(socket);
        Record("new connection");
    }

    void NetOwner::ServerError(ZevNet::TcpError error)
    {
        serverErrors.push_back(error);
        Record("server error " + std::to_string(error.m_code));
    }

    std::string Bytes(const ZevNet::SocketData& data)
    {
        return std::string(reinterpret_cast<const char*>(data.m_data.Data()), data.m_data.Size());
    }

    Utils::ByteArray Pattern(std::size_t size, char seed)
    {
        std::string text(size, ' ');
        // Repeats after 26 bytes: with seed 'a' and size 28 the text is "a" to "z" followed by
        // "ab".
        for (std::size_t i = 0; i < size; ++i) text[i] = char(seed + i % 26);
        return Utils::ByteArray(text.data(), text.size());
    }

    int FreeTcpPort()
    {
        boost::asio::io_context context;
        // Binding to port 0 obtains an unused port; the acceptor closes on return, which leaves
        // the port with no listener.
        boost::asio::ip::tcp::acceptor acceptor(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
        return acceptor.local_endpoint().port();
    }
}
