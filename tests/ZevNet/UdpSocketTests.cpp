// UDP sockets: datagrams both ways with the sender's address, to a literal
// address and to a name the resolver turns into one; the datagram sizes at
// the edges of the receive buffer; a source without a port; a refused bind
// (false, or BindError with its text), also when no descriptor is left, and
// for an IPv6 address on this IPv4 socket; an unresolvable name; and the
// fatal misuses.

#include "NetOwner.h"

#include "Support/DeathTest.h"
#include "Support/NoDescriptorsLeft.h"
#include "Support/OwnProcess.h"
#include "ZevNet/NetThread.h"

#include <boost/asio/ip/udp.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

namespace
{
    using NetTest::NetOwner;
    using ZevNet::HostAddr;

    const HostAddr c_anyLoopback(HostAddr::LocalHostV4, 0);

    class UdpSocketTest : public testing::Test
    {
    protected:
        void TearDown() override
        {
            owner.reset();
            ZevNet::NetThread::ManualShutdown(true);
        }

        // A bound socket of the owner and its address.
        HostAddr Bound(std::size_t& index)
        {
            HostAddr local;
            owner->On([&] {
                owner->udp.push_back(std::make_unique<ZevNet::UdpSocket>(owner->Thread(), owner->UdpRef(),
                                                                         c_anyLoopback));
                index = owner->udp.size() - 1;
                local = owner->udp.back()->LocalHostInf();
            });
            return local;
        }

        void Send(std::size_t from, const Utils::ByteArray& data, const HostAddr& to)
        {
            owner->On([&] { owner->udp[from]->SendData(data, to); });
        }

        std::unique_ptr<NetOwner> owner = std::make_unique<NetOwner>();
    };

    TEST_F(UdpSocketTest, DatagramsArriveWithTheirSender)
    {
        std::size_t a = 0;
        std::size_t b = 0;
        const HostAddr addrA = Bound(a);
        const HostAddr addrB = Bound(b);
        EXPECT_EQ(addrA.Host(), "127.0.0.1");
        EXPECT_NE(addrA.Port(), 0);

        // "127.1" is no literal address for the conversion, so it goes
        // through the resolver, which reads it as 127.0.0.1.
        Send(a, NetTest::Pattern(100), addrB);
        Send(a, NetTest::Pattern(6144, 'b'), HostAddr("127.1", addrB.Port()));
        ASSERT_TRUE(owner->WaitFor("data 100"));
        ASSERT_TRUE(owner->WaitFor("data 6144"));
        EXPECT_EQ(owner->data[0]->m_sender, addrA);
        EXPECT_EQ(owner->data[0]->m_id, owner->udp[b]->Id());
        EXPECT_EQ(NetTest::Bytes(*owner->data[0]), NetTest::Bytes({nullptr, {}, NetTest::Pattern(100)}));
        EXPECT_EQ(NetTest::Bytes(*owner->data[1]), NetTest::Bytes({nullptr, {}, NetTest::Pattern(6144, 'b')}));
        EXPECT_THAT(owner->Settled(), testing::IsEmpty());
    }

    TEST_F(UdpSocketTest, EmptyAndOversizedDatagramsFromAPlainSocket)
    {
        std::size_t s = 0;
        const HostAddr local = Bound(s);
        boost::asio::io_context context;
        boost::asio::ip::udp::socket raw(context, boost::asio::ip::udp::v4());
        const boost::asio::ip::udp::endpoint to(boost::asio::ip::make_address(local.Host()), local.Port());
        raw.send_to(boost::asio::buffer("", 0), to);
        const std::string big(6145, 'x');
        raw.send_to(boost::asio::buffer(big), to);
        ASSERT_TRUE(owner->WaitFor("data 0"));
        // Cut to the receive buffer, without an error.
        ASSERT_TRUE(owner->WaitFor("data 6144"));
        EXPECT_EQ(owner->data[0]->m_sender.Port(), raw.local_endpoint().port());
        EXPECT_THAT(owner->Settled(), testing::IsEmpty());
    }

    TEST_F(UdpSocketTest, SecondBindToABusyPortIsRefused)
    {
        std::size_t first = 0;
        const HostAddr busy = Bound(first);
        owner->On([&] {
            ZevNet::UdpSocket unbound(owner->Thread(), owner->UdpRef());
            EXPECT_FALSE(unbound.Bind(busy));
            EXPECT_TRUE(unbound.Bind(c_anyLoopback));
            try
            {
                ZevNet::UdpSocket binding(owner->Thread(), owner->UdpRef(), busy);
                ADD_FAILURE() << "no BindError";
            }
            catch (const ZevNet::UdpSocket::BindError& e)
            {
                EXPECT_EQ(e.Msg(), L"Can`t bind to port " + std::to_wstring(busy.Port()));
            }
        });
    }

    // The socket is IPv4 only and never reopened: an IPv6 local address is
    // refused, and the socket still binds to an IPv4 one afterwards.
    TEST_F(UdpSocketTest, AnIpv6LocalAddressIsRefused)
    {
        owner->On([&] {
            ZevNet::UdpSocket socket(owner->Thread(), owner->UdpRef());
            EXPECT_FALSE(socket.Bind(HostAddr(HostAddr::LocalHostV6, 0)));
            EXPECT_FALSE(socket.Bind(HostAddr(HostAddr::AnyV6, 0)));
            EXPECT_TRUE(socket.Bind(c_anyLoopback));
            EXPECT_EQ(socket.LocalHostInf().Host(), "127.0.0.1");
            EXPECT_THROW(ZevNet::UdpSocket(owner->Thread(), owner->UdpRef(), HostAddr(HostAddr::LocalHostV6, 0)),
                         ZevNet::UdpSocket::BindError);
        });
    }

    TEST_F(UdpSocketTest, EachFailedSendIsOneErrorAndTheSocketGoesOn)
    {
        std::size_t a = 0;
        std::size_t b = 0;
        Bound(a);
        const HostAddr addrB = Bound(b);
        const struct
        {
            HostAddr to;
            std::wstring text;
            int code;
        } cases[] = {
            // A name without an address: a label longer than 63 characters
            // is not found by the system's resolver without asking a name
            // server, so the answer does not depend on one being reachable.
            {HostAddr(std::string(64, 'a') + ".invalid", addrB.Port()), L"Cannot resolve DNS name", -1},
            // An IPv6 destination for this IPv4 socket: the system's refusal.
            {HostAddr(HostAddr::LocalHostV6, addrB.Port()), L"Address family not supported by protocol", 97},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.to.ToString());
            Send(a, NetTest::Pattern(10), c.to);
            ASSERT_TRUE(owner->WaitFor("udp error "));
            EXPECT_EQ(owner->errors.back()->m_text, c.text);
            EXPECT_EQ(owner->errors.back()->m_code, c.code);
            EXPECT_EQ(owner->errors.back()->m_id, owner->udp[a]->Id());
            EXPECT_FALSE(owner->errors.back()->m_flag);
        }
        Send(a, NetTest::Pattern(5), addrB);
        ASSERT_TRUE(owner->WaitFor("data 5"));
        EXPECT_THAT(owner->Settled(), testing::IsEmpty());
    }

    TEST(UdpSocketNoDescriptors, BindFailsAndTheProcessGoesOn)
    {
        if (TestSupport::c_sanitizerNeedsDescriptors) GTEST_SKIP() << "the sanitizer's own checks need descriptors";
        TestSupport::RunInOwnProcess([](TestSupport::ChildChecks& checks) {
            NetOwner owner;
            owner.On([&] {
                ZevNet::UdpSocket unbound(owner.Thread(), owner.UdpRef());
                const TestSupport::NoDescriptorsLeft exhausted;
                ZevNet::UdpSocket socket(owner.Thread(), owner.UdpRef());
                checks.Expect(!socket.Bind(c_anyLoopback), "bind refused");
                try
                {
                    ZevNet::UdpSocket binding(owner.Thread(), owner.UdpRef(), c_anyLoopback);
                    checks.Expect(false, "no BindError");
                }
                catch (const ZevNet::UdpSocket::BindError& e)
                {
                    checks.Expect(e.Msg() == L"Can`t bind to port 0", "BindError text");
                }
            });
            ZevNet::NetThread::ManualShutdown(true);
        });
    }

    TEST(UdpSocketDeath, MisuseIsFatal)
    {
        auto withSocket = [](const std::function<void(NetOwner&, ZevNet::UdpSocket&)>& fn) {
            return [fn] {
                NetOwner owner;
                owner.On([&] {
                    ZevNet::UdpSocket socket(owner.Thread(), owner.UdpRef());
                    fn(owner, socket);
                });
            };
        };
        TestSupport::ExpectDeaths({
            {"send before bind", withSocket([](NetOwner&, ZevNet::UdpSocket& s) {
                 s.SendData(NetTest::Pattern(1), c_anyLoopback);
             }),
             SIGTERM, testing::HasSubstr("m_binded")},
            {"address before bind", withSocket([](NetOwner&, ZevNet::UdpSocket& s) { s.LocalHostInf(); }),
             SIGTERM, testing::HasSubstr("m_binded")},
            {"empty datagram", withSocket([](NetOwner&, ZevNet::UdpSocket& s) {
                 s.Bind(c_anyLoopback);
                 s.SendData(Utils::ByteArray(16), c_anyLoopback);
             }),
             SIGTERM, testing::HasSubstr("!data.IsEmpty()")},
            {"bind to a name", withSocket([](NetOwner&, ZevNet::UdpSocket& s) { s.Bind(HostAddr("localhost", 0)); }),
             SIGTERM, testing::HasSubstr("TryConvertUdpEndPoint(host, localEp)")},
        });
    }
}
