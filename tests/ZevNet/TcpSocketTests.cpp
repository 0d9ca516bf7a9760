// TCP sockets and the server: connect, send in order with "all sent" when
// the queue runs empty, receive in chunks of at most 4096 bytes, the peer's
// close as one error, a refused connection, a name tried through the
// resolver address by address (the first that accepts taken, the last
// failure reported), a name that does not resolve, Disconnect silencing the
// old connection, an array without storage refused on the owner's thread;
// the server's port of the system's choice, a busy port refused and another
// taken, no report when it is destroyed, a connection reset before it is
// accepted, the 50 connections of one Listen or, accepting continuously, any
// number, an accept that fails for want of descriptors, and a Listen that
// the system refuses at its open, option or listen step.

#include "FakeNames.h"
#include "NetOwner.h"
#include "RefusedCalls.h"

#include "ESS/Exceptions.h"
#include "Support/DeathTest.h"
#include "Support/HookSink.h"
#include "Support/NoDescriptorsLeft.h"
#include "Support/OwnProcess.h"
#include "ZevNet/NetThread.h"
#include "ZevNet/TcpSocketImpl.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/system/system_error.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <future>
#include <optional>

#include <sys/socket.h>
#include <sys/syscall.h>

namespace
{
    using NetTest::NetOwner;
    using ZevNet::HostAddr;

    class TcpSocketTest : public testing::Test
    {
    protected:
        void TearDown() override
        {
            owner.reset();
            ZevNet::NetThread::ManualShutdown(true);
        }

        // Read on the owner's thread, where more may arrive meanwhile.
        std::string Received(std::size_t from = 0)
        {
            std::string all;
            owner->On([&] {
                for (std::size_t i = from; i < owner->data.size(); ++i) all += NetTest::Bytes(*owner->data[i]);
            });
            return all;
        }

        // Waits for data events until `size` bytes arrived in all.
        bool WaitForBytes(std::size_t size)
        {
            while (Received().size() < size)
            {
                if (!owner->WaitFor("data ")) return false;
            }
            return true;
        }

        std::unique_ptr<NetOwner> owner = std::make_unique<NetOwner>();
    };

    TEST_F(TcpSocketTest, BytesBothWaysInOrderThenThePeersClose)
    {
        const HostAddr server = owner->StartServer();
        ZevNet::TcpSocket& client = owner->Connect(server);
        ASSERT_TRUE(owner->WaitFor("new connection"));

        owner->On([&] {
            EXPECT_TRUE(client.IsConnected());
            EXPECT_EQ(client.PeerHostInf(), server);
            EXPECT_EQ(client.LocalHostInf(), owner->accepted[0]->PeerHostInf());
            for (char seed : {'a', 'k', 'u'}) client.SendData(NetTest::Pattern(3000, seed));
        });
        ASSERT_TRUE(WaitForBytes(9000));
        std::string expected;
        for (char seed : {'a', 'k', 'u'}) expected += NetTest::Bytes({nullptr, {}, NetTest::Pattern(3000, seed)});
        EXPECT_EQ(Received(), expected);
        owner->On([&] {
            EXPECT_EQ(owner->data[0]->m_sender, owner->accepted[0]->PeerHostInf());
            EXPECT_EQ(owner->data[0]->m_id, owner->accepted[0]->Id());
        });
        // "all sent" each time the queue ran empty: at least once, after the last write.
        EXPECT_THAT(owner->journal.Entries(), testing::Contains("all sent"));

        std::size_t before = 0;
        owner->On([&] {
            before = owner->data.size();
            owner->accepted[0]->SendData(NetTest::Pattern(10000));
        });
        while (Received(before).size() < 10000) ASSERT_TRUE(owner->WaitFor("data "));
        EXPECT_EQ(Received(before), NetTest::Bytes({nullptr, {}, NetTest::Pattern(10000)}));
        owner->On([&] {
            for (std::size_t i = before; i < owner->data.size(); ++i) EXPECT_LE(owner->data[i]->m_data.Size(), 4096u);
        });

        owner->On([&] { owner->accepted[0]->Disconnect(); });
        ASSERT_TRUE(owner->WaitFor("error 2"));  // end of file
        EXPECT_EQ(owner->errors.back()->m_text, L"End of file");
        owner->On([&] { EXPECT_FALSE(client.IsConnected()); });
        EXPECT_THAT(owner->Settled(), testing::Not(testing::Contains(testing::StartsWith("error"))));
    }

    TEST_F(TcpSocketTest, ArrayWithoutStorageIsRefusedAndTheConnectionGoesOn)
    {
        const HostAddr server = owner->StartServer();
        ZevNet::TcpSocket& client = owner->Connect(server);
        ASSERT_TRUE(owner->WaitFor("new connection"));
        owner->On([&] {
            EXPECT_THROW(client.SendData(Utils::ByteArray()), ESS::Exception);
            client.SendData(NetTest::Pattern(100));
        });
        ASSERT_TRUE(WaitForBytes(100));
        EXPECT_EQ(Received(), NetTest::Bytes({nullptr, {}, NetTest::Pattern(100)}));
        owner->On([&] { EXPECT_TRUE(client.IsConnected()); });
    }

    TEST_F(TcpSocketTest, RefusedConnectionIsOneErrorAndTheSocketMayTryAgain)
    {
        const int closed = NetTest::FreeTcpPort();
        ZevNet::TcpSocket* client = nullptr;
        owner->On([&] {
            owner->clients.push_back(std::make_unique<ZevNet::TcpSocket>(owner->Thread(), owner->TcpRef()));
            client = owner->clients.back().get();
            client->ConnectToHost(HostAddr(HostAddr::LocalHostV4, closed));
        });
        ASSERT_TRUE(owner->WaitFor("error 111"));
        EXPECT_THAT(owner->journal.Entries(), testing::ElementsAre("error 111"));
        const HostAddr server = owner->StartServer();
        owner->On([&] {
            EXPECT_FALSE(client->IsConnected());
            // A name goes through the resolver ("127.1" reads as 127.0.0.1).
            client->ConnectToHost(HostAddr("127.1", server.Port()));
        });
        ASSERT_TRUE(owner->WaitFor("connected"));
    }

    // A port bound on a loopback address: not listened on, connections to
    // it are refused, and nobody else listens there meanwhile; listened on,
    // the system completes connections to it that nobody accepts.
    struct LoopbackPort
    {
        LoopbackPort(const std::string& host, unsigned short port, bool listening = false) : acceptor(context)
        {
            const boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address(host), port);
            acceptor.open(at.protocol());
            if (at.address().is_v6()) acceptor.set_option(boost::asio::ip::v6_only(true));
            boost::system::error_code ec;
            acceptor.bind(at, ec);
            bound = !ec;
            if (bound && listening) acceptor.listen();
        }
        unsigned short Port() const { return acceptor.local_endpoint().port(); }

        boost::asio::io_context context;
        boost::asio::ip::tcp::acceptor acceptor;
        bool bound = false;
    };

    // A name is tried address by address, in the resolver's order, the
    // socket opened anew for each address's family: "connected" comes from
    // the first that accepts, and an error only after the last has failed,
    // with the last one's failure. Both loopbacks use the same port.
    TEST_F(TcpSocketTest, ANameIsTriedAddressByAddress)
    {
        if (!LoopbackPort("::1", 0).bound) GTEST_SKIP() << "no IPv6 loopback here";
        // What the port is on a loopback. Listening on 127.0.0.1 is the
        // owner's server, which hands the connection over; on ::1 it is a
        // port that nobody accepts on.
        enum class Port
        {
            Unused,
            Refusing,
            Listening,
        };
        struct Case
        {
            const char* what;
            const char* name;
            Port v6;
            Port v4;
            std::vector<std::string> entries;
            const char* peer;    // when connected
            std::wstring text;  // of the error otherwise
        };
        namespace Names = NetTest::FakeNames;
        const std::string refused = "error " + std::to_string(ECONNREFUSED);
        const std::string unreachable = "error " + std::to_string(ENETUNREACH);
        const Case cases[] = {
            {"::1 refuses, 127.0.0.1 accepts", Names::c_twoLoopbacks, Port::Refusing, Port::Listening,
             {"connected", "new connection"}, "127.0.0.1", L""},
            {"both accept: ::1 comes first", Names::c_twoLoopbacks, Port::Listening, Port::Listening, {"connected"},
             "::1", L""},
            {"both refuse", Names::c_twoLoopbacks, Port::Refusing, Port::Refusing, {refused}, nullptr,
             L"Connection refused"},
            {"::1 refuses, 224.0.0.1 is unreachable", Names::c_loopbackThenMulticast, Port::Refusing, Port::Unused,
             {unreachable}, nullptr, L"Network is unreachable"},
            {"ff02::1 is unreachable, 127.0.0.1 refuses", Names::c_multicastThenLoopback, Port::Unused,
             Port::Refusing, {refused}, nullptr, L"Connection refused"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            std::unique_ptr<LoopbackPort> v4;
            std::unique_ptr<LoopbackPort> v6;
            // The port on 127.0.0.1 first, then the same one on ::1; 0 when it
            // is taken there (another is tried).
            const auto takePort = [&]() -> int {
                owner = std::make_unique<NetOwner>();
                int port = 0;
                if (c.v4 == Port::Listening) port = owner->StartServer().Port();
                if (c.v4 == Port::Refusing)
                {
                    v4 = std::make_unique<LoopbackPort>("127.0.0.1", 0);
                    port = v4->Port();
                }
                if (c.v6 == Port::Unused) return port;
                v6 = std::make_unique<LoopbackPort>("::1", port, c.v6 == Port::Listening);
                return v6->bound ? v6->Port() : 0;
            };
            int port = 0;
            for (int attempt = 0; attempt < 20 && port == 0; ++attempt) port = takePort();
            ASSERT_NE(port, 0);
            ZevNet::TcpSocket* client = nullptr;
            owner->On([&] {
                owner->clients.push_back(std::make_unique<ZevNet::TcpSocket>(owner->Thread(), owner->TcpRef()));
                client = owner->clients.back().get();
                client->ConnectToHost(HostAddr(c.name, port));
            });
            ASSERT_TRUE(owner->journal.WaitForSize(c.entries.size()));
            EXPECT_THAT(owner->Settled(), testing::UnorderedElementsAreArray(c.entries));
            owner->On([&] {
                if (c.peer != nullptr)
                {
                    const HostAddr peer = client->PeerHostInf();
                    EXPECT_EQ(peer.Host(), c.peer);
                    EXPECT_EQ(peer.Port(), port);
                    return;
                }
                EXPECT_FALSE(client->IsConnected());
                ASSERT_EQ(owner->errors.size(), 1u);
                EXPECT_EQ(owner->errors[0]->m_text, c.text);
            });
        }
    }

    // A name that does not resolve, or resolves to no address, is one error
    // with the resolver's text and code, or "Cannot resolve DNS name" and
    // -1; the socket may connect again at once.
    TEST_F(TcpSocketTest, ANameThatDoesNotResolveIsOneError)
    {
        struct Case
        {
            const char* name;
            int code;
            std::wstring text;
        };
        const HostAddr server = owner->StartServer();
        for (const Case& c : {Case{NetTest::FakeNames::c_unknown, 1, L"Host not found (authoritative)"},
                              Case{NetTest::FakeNames::c_noAddress, -1, L"Cannot resolve DNS name"}})
        {
            SCOPED_TRACE(c.name);
            ZevNet::TcpSocket* client = nullptr;
            owner->On([&] {
                owner->clients.push_back(std::make_unique<ZevNet::TcpSocket>(owner->Thread(), owner->TcpRef()));
                client = owner->clients.back().get();
                client->ConnectToHost(HostAddr(c.name, server.Port()));
            });
            ASSERT_TRUE(owner->WaitFor("error " + std::to_string(c.code)));
            owner->On([&] {
                EXPECT_EQ(owner->errors.back()->m_text, c.text);
                EXPECT_EQ(owner->errors.back()->m_id, client->Id());
                EXPECT_FALSE(client->IsConnected());
                client->ConnectToHost(server);
            });
            ASSERT_TRUE(owner->WaitFor("connected"));
            ASSERT_TRUE(owner->WaitFor("new connection"));
            EXPECT_THAT(owner->Settled(), testing::IsEmpty());
        }
    }

    TEST_F(TcpSocketTest, DisconnectSilencesTheOldConnection)
    {
        const HostAddr server = owner->StartServer();
        ZevNet::TcpSocket& client = owner->Connect(server);
        ASSERT_TRUE(owner->WaitFor("new connection"));
        owner->On([&] {
            owner->accepted[0]->SendData(NetTest::Pattern(100));
            // Whatever NetThread delivers now is queued behind this call.
            ZevNet::RunBlocked().Run([] {});
            client.Disconnect();
            client.Disconnect();
            EXPECT_FALSE(client.IsConnected());
        });
        // No data of the old connection, and no error for the client; the
        // server side learns of the close (an end of file, or a reset when
        // the client closed with the data unread).
        EXPECT_THAT(owner->Settled(), testing::Each(testing::Not(testing::StartsWith("data"))));
        ASSERT_TRUE(owner->WaitFor("error "));
        EXPECT_THAT(owner->Settled(), testing::Each(testing::Not(testing::StartsWith("error"))));
        owner->On([&] { EXPECT_EQ(owner->errors.back()->m_id, owner->accepted[0]->Id()); });
    }

    TEST_F(TcpSocketTest, ServerListensOnAChosenPortAndRefusesABusyOne)
    {
        const HostAddr busy = owner->StartServer();
        EXPECT_EQ(busy.Host(), "127.0.0.1");
        EXPECT_NE(busy.Port(), 0);
        owner->On([&] {
            ZevNet::TcpSocketServer other(owner->Thread(), owner->ServerRef());
            EXPECT_FALSE(other.Listen(busy));
            EXPECT_TRUE(other.Listen(HostAddr(HostAddr::AnyV4, 0)));
            const HostAddr any = other.Address();
            EXPECT_EQ(any.Host(), "0.0.0.0");
            EXPECT_NE(any.Port(), 0);
        });
        // Destroying a listening server reports nothing.
        EXPECT_THAT(owner->Settled(), testing::IsEmpty());
        // Listening anew: the accepts the close cancels report nothing, and
        // the new port hands over its connections.
        HostAddr moved;
        owner->On([&] {
            EXPECT_TRUE(owner->server->Listen(HostAddr(HostAddr::LocalHostV4, 0)));
            moved = owner->server->Address();
        });
        EXPECT_NE(moved.Port(), busy.Port());
        owner->Connect(moved);
        ASSERT_TRUE(owner->WaitFor("new connection"));
        EXPECT_THAT(owner->Settled(), testing::Not(testing::Contains(testing::StartsWith("server error"))));
    }

    TEST_F(TcpSocketTest, ConnectionResetBeforeItsAcceptIsDroppedAndAnotherTaken)
    {
        const HostAddr server = owner->StartServer();
        const boost::asio::ip::tcp::endpoint to(boost::asio::ip::make_address(server.Host()), server.Port());
        // NetThread is held while the first client connects and resets, so
        // the accept completes only afterwards.
        std::promise<void> release;
        std::promise<void> holding;
        ZevNet::RunBlocked blocked;
        boost::asio::post(blocked.Thread().GetIoContext(), [&] {
            holding.set_value();
            release.get_future().wait();
        });
        holding.get_future().wait();
        boost::asio::io_context context;
        {
            boost::asio::ip::tcp::socket reset(context);
            reset.connect(to);
            reset.set_option(boost::asio::socket_base::linger(true, 0));
        }
        release.set_value();
        // Every accept is one of the server's 50: the dropped one was replaced.
        std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> clients;
        for (int i = 0; i < 50; ++i)
        {
            clients.push_back(std::make_unique<boost::asio::ip::tcp::socket>(context));
            clients.back()->connect(to);
        }
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(owner->WaitFor("new connection")) << i;
        EXPECT_THAT(owner->Settled(), testing::Not(testing::Contains(testing::StartsWith("server error"))));
    }

    // By default one Listen hands over 50 connections in all; accepting
    // continuously, a connection handed over starts another accept.
    TEST_F(TcpSocketTest, AListenHandsOverFiftyConnectionsOrKeepsAccepting)
    {
        using Mode = ZevNet::TcpSocketServer::AcceptMode;
        struct Case
        {
            Mode mode;
            int handedOver;
        };
        const int clients = 60;
        for (const Case& c : {Case{Mode::FiftyInAll, 50}, Case{Mode::Continuous, clients}})
        {
            SCOPED_TRACE(c.handedOver);
            owner = std::make_unique<NetOwner>();
            const HostAddr server = owner->StartServer(c.mode);
            const boost::asio::ip::tcp::endpoint to(boost::asio::ip::make_address(server.Host()), server.Port());
            boost::asio::io_context context;
            std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> sockets;
            for (int i = 0; i < clients; ++i)
            {
                sockets.push_back(std::make_unique<boost::asio::ip::tcp::socket>(context));
                sockets.back()->connect(to);
            }
            for (int i = 0; i < c.handedOver; ++i) ASSERT_TRUE(owner->WaitFor("new connection")) << i;
            EXPECT_THAT(owner->Settled(), testing::Not(testing::Contains(testing::StartsWith("new connection"))));
            std::size_t accepted = 0;
            owner->On([&] { accepted = owner->accepted.size(); });
            EXPECT_EQ(accepted, std::size_t(c.handedOver));
        }
    }

    // An accept that fails (no descriptor left for the connection) is
    // reported once with its own error; the acceptor is closed, each of the
    // other accepts of the Listen ends as aborted with one report more, and
    // no connection is taken afterwards.
    TEST(TcpServerAcceptError, OneReportThenEveryOutstandingAcceptAborted)
    {
        if (TestSupport::c_sanitizerNeedsDescriptors) GTEST_SKIP() << "the sanitizer's own checks need descriptors";
        TestSupport::RunInOwnProcess([](TestSupport::ChildChecks& checks) {
            NetOwner owner;
            const HostAddr server = owner.StartServer();
            const boost::asio::ip::tcp::endpoint to(boost::asio::ip::make_address(server.Host()), server.Port());
            boost::asio::io_context context;
            boost::asio::ip::tcp::socket first(context, boost::asio::ip::tcp::v4());
            boost::asio::ip::tcp::socket later(context, boost::asio::ip::tcp::v4());
            std::vector<std::string> reports;
            {
                const TestSupport::NoDescriptorsLeft exhausted;
                // The system completes the connection; the server cannot take it.
                first.connect(to);
                checks.Expect(owner.WaitFor("server error "), "a server error");
                for (int i = 1; i < 50; ++i)
                {
                    if (!owner.WaitFor("server error ")) break;
                }
                reports = owner.journal.Entries();
            }
            std::vector<std::string> expected(50, "server error 125");
            expected[0] = "server error 24";
            checks.ExpectEq(reports, expected, "reports");
            owner.On([&] {
                checks.ExpectEq(owner.serverErrors.size(), std::size_t(50), "server errors");
                if (owner.serverErrors.size() < 2) return;
                checks.Expect(owner.serverErrors[0].m_text == L"Too many open files", "text of the failed accept");
                checks.Expect(owner.serverErrors[1].m_text == L"Operation canceled", "text of an aborted accept");
            });
            // The acceptor is closed: nothing listens on the port any more.
            boost::system::error_code refused;
            later.connect(to, refused);
            checks.ExpectEq(refused, boost::asio::error::connection_refused, "a later connect");
            checks.ExpectEq(owner.Settled(), std::vector<std::string>(), "events after the reports");
        });
    }

    // Listen refused by the system at a step other than the bind: the
    // exception names the step, then gives the system's text, and the server
    // goes quietly. Opening is refused for want of descriptors; a sound
    // system does not refuse the option or the listen on a socket it has
    // just opened and bound, so a filter of system calls refuses them.
    TEST(TcpServerListenRefused, TheExceptionNamesTheStep)
    {
        struct Case
        {
            const char* text;  // how the exception's text begins
            int error;
            std::function<std::shared_ptr<void>(TestSupport::ChildChecks&)> refuse;  // until released
            bool takesDescriptors;
        };
        const auto filter = [](long call, int error, std::vector<std::uint32_t> laterArgs) {
            return [=](TestSupport::ChildChecks& checks) {
                checks.Expect(NetTest::RefuseCalls(call, error, laterArgs), "the filter is set");
                return std::shared_ptr<void>();
            };
        };
        const Case cases[] = {
            {"open: Too many open files", EMFILE,
             [](TestSupport::ChildChecks&) { return std::make_shared<TestSupport::NoDescriptorsLeft>(); }, true},
            {"set_option: Protocol not available", ENOPROTOOPT,
             filter(__NR_setsockopt, ENOPROTOOPT, {SOL_SOCKET, SO_REUSEADDR}), false},
            {"listen: Address already in use", EADDRINUSE, filter(__NR_listen, EADDRINUSE, {}), false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.text);
            // The sanitizer's own checks need descriptors.
            if (c.takesDescriptors && TestSupport::c_sanitizerNeedsDescriptors) continue;
            TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
                NetOwner owner;
                owner.On([&] {
                    ZevNet::TcpSocketServer server(owner.Thread(), owner.ServerRef());
                    std::string thrown;
                    int error = 0;
                    {
                        const std::shared_ptr<void> refusal = c.refuse(checks);
                        try
                        {
                            server.Listen(HostAddr(HostAddr::LocalHostV4, 0));
                        }
                        catch (const boost::system::system_error& e)
                        {
                            thrown = e.what();
                            error = e.code().value();
                        }
                    }
                    checks.ExpectEq(error, c.error, "the error");
                    checks.Expect(thrown.rfind(c.text, 0) == 0, "the text \"" + thrown + "\" begins with the case's");
                });
                checks.ExpectEq(owner.Settled(), std::vector<std::string>(), "events");
            });
        }
    }

    TEST(TcpSocketDeath, MisuseIsFatal)
    {
        auto withOwner = [](const std::function<void(NetOwner&)>& fn) {
            return [fn] {
                NetOwner owner;
                owner.On([&] { fn(owner); });
            };
        };
        TestSupport::ExpectDeaths({
            {"send while connecting", withOwner([](NetOwner& o) {
                 ZevNet::TcpSocket socket(o.Thread(), o.TcpRef());
                 socket.ConnectToHost(HostAddr(HostAddr::LocalHostV4, NetTest::FreeTcpPort()));
                 socket.SendData(NetTest::Pattern(1));
             }),
             SIGTERM, testing::HasSubstr("Wrong state. Expected stConn Current stGoesConn")},
            {"address while disconnected", withOwner([](NetOwner& o) {
                 ZevNet::TcpSocket socket(o.Thread(), o.TcpRef());
                 socket.PeerHostInf();
             }),
             SIGTERM, testing::HasSubstr("Wrong state. Expected stConn Current stDisc")},
            {"listen on a name", withOwner([](NetOwner& o) {
                 ZevNet::TcpSocketServer server(o.Thread(), o.ServerRef());
                 server.Listen(HostAddr("localhost", 0));
             }),
             SIGTERM, testing::HasSubstr("Wrong local address")},
            {"listen on the empty address", withOwner([](NetOwner& o) {
                 ZevNet::TcpSocketServer server(o.Thread(), o.ServerRef());
                 server.Listen(HostAddr());
             }),
             SIGTERM, testing::HasSubstr("!addr.IsEmpty()")},
        });
    }

    // The exception a call ends in, when it is the one for places that control
    // must not reach.
    std::optional<ESS::NoReturnException> NoReturnFrom(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const ESS::NoReturnException& e)
        {
            return e;
        }
        return std::nullopt;
    }

    // Such a place throws at once: no hook hears of it and no stack trace is
    // taken, wherever it is reached.
    TEST_F(TcpSocketTest, CallsThatMustNotHappenThrowPastTheHooks)
    {
        // The I/O side lives on NetThread; its owner-side calls are never made.
        const auto onIoSide = [this](const std::function<void(ZevNet::TcpSocketImpl&)>& call)
        {
            return ZevNet::RunBlocked().Run([&] {
                ZevNet::TcpSocketImpl impl(*owner, nullptr);
                return NoReturnFrom([&] { call(impl); });
            });
        };
        const struct
        {
            const char* name;
            std::function<std::optional<ESS::NoReturnException>()> run;
        } cases[] = {
            {"a state without a name",
             [] { return NoReturnFrom([] { ZevNet::TcpSocket::ResolveState(ZevNet::TcpSocket::ConnectionState(3)); }); }},
            {"IsConnected of the I/O side", [&] { return onIoSide([](ZevNet::TcpSocketImpl& impl) { impl.IsConnected(); }); }},
            {"Id of the I/O side", [&] { return onIoSide([](ZevNet::TcpSocketImpl& impl) { impl.Id(); }); }},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const TestSupport::HookSink hooks;
            const std::optional<ESS::NoReturnException> thrown = c.run();
            ASSERT_TRUE(thrown);
            EXPECT_EQ(thrown->Msg(), L"No return!");
            EXPECT_EQ(thrown->StackTrace(), "");
            EXPECT_TRUE(hooks.Records().empty());
        }
    }

    TEST(TcpSocketState, NamesOfTheStates)
    {
        EXPECT_EQ(ZevNet::TcpSocket::ResolveState(ZevNet::TcpSocket::stDisc), "stDisc");
        EXPECT_EQ(ZevNet::TcpSocket::ResolveState(ZevNet::TcpSocket::stGoesConn), "stGoesConn");
        EXPECT_EQ(ZevNet::TcpSocket::ResolveState(ZevNet::TcpSocket::stConn), "stConn");
        EXPECT_THROW(ZevNet::TcpSocket::ResolveState(ZevNet::TcpSocket::ConnectionState(3)),
                     ESS::NoReturnException);
    }
}
