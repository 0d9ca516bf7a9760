// Host addresses: parsing of "service://host" texts, the consistency rule,
// the text form, equality and the conversion to endpoints without name
// resolution; every malformed text and every inconsistent value that comes
// with a text is refused by an exception, and only values of the program
// that break the rule are fatal.

#include "ZevNet/HostAddr.h"
#include "ZevNet/Addr.h"
#include "ZevNet/HostAddr2BoostEndpoint.h"

#include "ESS/Exceptions.h"
#include "Support/DeathTest.h"
#include "Utils/StringUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace
{
    using ZevNet::HostAddr;

    // A text and a port parsed into an address, or refused: refused is
    // the text of the exception (empty: parsed into host and service).
    struct ParseCase
    {
        std::string text;
        int port;
        std::string host;
        std::string service;
        // Compared with the whole message, so rewording the exception breaks the row. A bad split
        // quotes the text alone, while a bad port adds "with port" and its number.
        std::string refused;
    };

    TEST(HostAddr, ParsesOrRefusesTextAndPort)
    {
        const std::vector<ParseCase> cases = {
            {"127.0.0.1", 80, "127.0.0.1", "", ""},
            {"example.org", 80, "example.org", "", ""},
            {"ws://example.org", 80, "example.org", "ws", ""},
            {"ws://example.org", 70000, "example.org", "ws", ""},     // any port with a service
            {"http://h", -2, "h", "http", ""},
            {"://h", 1, "h", "", ""},                                 // empty pieces are dropped
            {"h://", 1, "h", "", ""},
            {"::1", 0, "::1", "", ""},                                // no "://" inside
            {"host:8080", 5, "host:8080", "", ""},                    // a colon stays in the host
            {" spaced ", 65535, " spaced ", "", ""},
            {"", 80, "", "", " is an incorrect address"},
            {"://", 80, "", "", ":// is an incorrect address"},
            {"a://b://c", 80, "", "", "a://b://c is an incorrect address"},
            {"a://://b://c", 80, "", "", "a://://b://c is an incorrect address"},
            // Values that break the consistency rule are refused alike.
            {"h", 65536, "", "", "h with port 65536 is an incorrect address"},
            {"127.0.0.1", 99999, "", "", "127.0.0.1 with port 99999 is an incorrect address"},
            {"h", -1, "", "", "h with port -1 is an incorrect address"},
            {"h", -5, "", "", "h with port -5 is an incorrect address"},
            {"ws://h", -1, "", "", "ws://h with port -1 is an incorrect address"},
        };
        for (const ParseCase& c : cases)
        {
            SCOPED_TRACE(c.text + " " + std::to_string(c.port));
            try
            {
                // The catch below takes ESS::Exception only; another type thrown here would leave
                // the loop and fail the test with the remaining rows not run.
                const HostAddr addr(c.text, c.port);
                // Reached only when the constructor has returned, so a row that names a refusal
                // text fails here.
                EXPECT_EQ(c.refused, "") << "parsed";
                EXPECT_EQ(addr.Host(), c.host);
                EXPECT_EQ(addr.Service(), c.service);
                EXPECT_EQ(addr.Port(), c.port);
                EXPECT_FALSE(addr.IsEmpty());
            }
            catch (const ESS::Exception& e)
            {
                // A row meant to parse has an empty refused text, so an unexpected refusal fails
                // here and shows its message.
                EXPECT_EQ(Utils::WstringToUtf8(e.Msg()), c.refused);
            }
        }
    }

    // A "host:port" text of the configuration or a command line goes
    // through ZevNet::Addr and then the text constructor: every malformed
    // text, an out-of-range port included, is an exception its reader
    // refuses, never the end of the process.
    TEST(HostAddr, ConfiguredHostPortTextsAreParsedOrRefused)
    {
        const struct
        {
            std::string text;
            bool parsed;
        } cases[] = {
            {"127.0.0.1:8080", true}, {"8080", true}, {"0", true}, {"99999", false}, {"127.0.0.1:70000", false},
            {"h:-1", false}, {":80", false}, {"notaport", false}, {"h:", false},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.text);
            try
            {
                // "8080" passes and "notaport" does not, so a text without a colon is read as a
                // port. Such a text names no host, and a port without host or service is
                // inconsistent, so the host has to come from the second argument.
                const ZevNet::Addr addr(c.text, "127.0.0.1");
                // Either constructor may do the refusing; the test does not tell them apart, it
                // only requires that one of them throws for a row marked false.
                const HostAddr host(addr.m_host, addr.m_port);
                EXPECT_TRUE(c.parsed);
                EXPECT_EQ(host.Port(), addr.m_port);
            }
            catch (const std::exception& e)
            {
                EXPECT_FALSE(c.parsed) << e.what();
            }
        }
    }

    // The rule behind the rows: without a service, a host needs a port from 0 to 65535, and an
    // empty host goes only with port -1. With a service the range no longer matters (70000 and -7
    // both pass) and the host may be empty, but -1 is still refused because it stands for "no
    // port".
    TEST(HostAddr, ConsistencyRuleForValuesFromOutside)
    {
        struct Case
        {
            std::string host, service;
            int port;
            bool consistent;
        };
        const std::vector<Case> cases = {
            {"", "", -1, true},             // the empty address
            {"h", "", 0, true},
            {"h", "", 65535, true},
            {"h", "", 65536, false},
            {"h", "", -1, false},
            {"h", "", -5, false},
            {"", "", 80, false},            // a port without host
            {"h", "ws", 70000, true},
            {"h", "ws", -7, true},
            {"h", "ws", -1, false},         // a service needs a port
            {"", "ws", 80, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.host + "|" + c.service + "|" + std::to_string(c.port));
            // Asks the static check directly, with no address built, so inconsistent values can be
            // tried here without an exception or the end of the process.
            EXPECT_EQ(HostAddr::IsConsistent(c.host, c.service, c.port), c.consistent);
        }
    }

    TEST(HostAddr, SpecialHostsAndEmptyAddress)
    {
        const std::vector<std::pair<HostAddr::SpecHost, std::string>> hosts = {
            {HostAddr::LocalHostV4, "127.0.0.1"}, {HostAddr::LocalHostV6, "::1"},
            {HostAddr::BroadcastV4, "255.255.255.255"}, {HostAddr::AnyV4, "0.0.0.0"}, {HostAddr::AnyV6, "::"},
        };
        for (const auto& [spec, text] : hosts)
        {
            EXPECT_EQ(HostAddr::SpecHost2Str(spec), text);
            // Port 0 is the lowest port the rule allows without a service; -1 here would be fatal,
            // as the death test at the end shows.
            const HostAddr addr(spec, 0);
            EXPECT_EQ(addr.Host(), text);
            EXPECT_EQ(addr.Service(), "");
            EXPECT_EQ(addr.Port(), 0);
        }
        // The default address is the one consistent value that has neither host nor service, and
        // its port is therefore -1 and not 0.
        const HostAddr empty;
        EXPECT_TRUE(empty.IsEmpty());
        EXPECT_EQ(empty.Port(), -1);
        EXPECT_EQ(empty, HostAddr());
    }

    TEST(HostAddr, FromNetworkAddress)
    {
        EXPECT_EQ(HostAddr(boost::asio::ip::make_address("10.1.2.3"), 7).Host(), "10.1.2.3");
        // The host is the address written out again, not the text it was read from, so the long
        // IPv6 form comes back shortened.
        EXPECT_EQ(HostAddr(boost::asio::ip::make_address("0:0:0:0:0:0:0:1"), 7).Host(), "::1");
        // The scope is kept (written as the interface's name where it has one).
        const auto scoped = boost::asio::ip::make_address("fe80::1%1");
        const HostAddr withScope(scoped, 7);
        // Compared as parsed addresses, since the text after "%" may be an interface name that
        // differs from machine to machine.
        EXPECT_EQ(boost::asio::ip::make_address(withScope.Host()), scoped);
        EXPECT_EQ(boost::asio::ip::make_address(withScope.Host()).to_v6().scope_id(), 1u);
    }

    TEST(HostAddr, TextForm)
    {
        // Empty parts are printed as nothing between their separators, which gives the two spaces
        // after "Host:" and "Service:".
        EXPECT_EQ(HostAddr().ToString(), "Host:  Service:  Port: -1");
        EXPECT_EQ(HostAddr("127.0.0.1", 80).ToString(), "Host: 127.0.0.1 Service:  Port: 80");
        EXPECT_EQ(HostAddr("ws://example.org", 80).ToString(), "Host: example.org Service: ws Port: 80");
    }

    TEST(HostAddr, EqualityComparesEveryPartExactly)
    {
        EXPECT_EQ(HostAddr("ws://h", 1), HostAddr("ws://h", 1));
        // Each unequal pair differs in one part only, so a comparison that skipped that part would
        // be caught. Here it is the case of a letter: hosts are compared as text, not as DNS
        // names.
        EXPECT_NE(HostAddr("Host", 1), HostAddr("host", 1));
        EXPECT_NE(HostAddr("ws://h", 1), HostAddr("wss://h", 1));
        EXPECT_NE(HostAddr("h", 1), HostAddr("h", 2));
    }

    TEST(HostAddr2BoostEndpoint, ConvertsOnlyLiteralAddressesWithoutService)
    {
        struct Case
        {
            HostAddr addr;
            std::optional<std::string> address;     // none: not converted
            // Read only for rows that have an address; the 0 in the other rows is a filler.
            unsigned short port;
        };
        const std::vector<Case> cases = {
            {HostAddr("127.0.0.1", 80), "127.0.0.1", 80},
            {HostAddr(HostAddr::LocalHostV6, 5000), "::1", 5000},
            {HostAddr("fe80::1%1", 9), "fe80::1%1", 9},
            {HostAddr("ws://127.0.0.1", 70000), std::nullopt, 0},   // a service: resolve instead
            {HostAddr("example.org", 80), std::nullopt, 0},         // a name: resolve instead
            {HostAddr("ws://h", 70000), std::nullopt, 0},
            {HostAddr("1.2.3.4:5", 80), std::nullopt, 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.addr.ToString());
            // A starting value that no row expects, so that both a missing and an unwanted write
            // to the endpoint can be seen.
            const boost::asio::ip::tcp::endpoint untouchedTcp(boost::asio::ip::make_address("9.9.9.9"), 9);
            boost::asio::ip::tcp::endpoint tcp = untouchedTcp;
            boost::asio::ip::udp::endpoint udp(boost::asio::ip::make_address("9.9.9.9"), 9);
            EXPECT_EQ(ZevNet::TryConvertTcpEndPoint(c.addr, tcp), c.address.has_value());
            EXPECT_EQ(ZevNet::TryConvertUdpEndPoint(c.addr, udp), c.address.has_value());
            if (c.address)
            {
                // Comparing addresses and not texts includes the scope of "fe80::1%1" without
                // depending on how it is written.
                EXPECT_EQ(tcp.address(), boost::asio::ip::make_address(*c.address));
                EXPECT_EQ(tcp.port(), c.port);
                EXPECT_EQ(udp.address(), boost::asio::ip::make_address(*c.address));
                EXPECT_EQ(udp.port(), c.port);
            }
            else
            {
                // A false result must leave the caller's endpoint as it was, not half filled in.
                EXPECT_EQ(tcp, untouchedTcp);
            }
        }
    }

    // The counterpart of the refusals above: port -1 throws when it comes with a text but ends the
    // process when it comes with a SpecHost, because only the program itself can supply that pair.
    TEST(HostAddrDeath, ProgrammingErrorsAreFatal)
    {
        // Matches output that holds the failed condition and, after it, the path of the source.
        // The paths are given without extension, so the check does not depend on whether it sits
        // in a header or a .cpp file.
        const auto fatal = [](const char* text, const char* file) {
            return TestSupport::ContainsInOrder({text, file});
        };
        TestSupport::ExpectDeaths({
            {"special host with port -1", [] { HostAddr(HostAddr::AnyV4, -1); }, SIGTERM,
             fatal("IsConsistent()", "src/ZevNet/HostAddr")},
            {"unknown special host", [] { HostAddr::SpecHost2Str(static_cast<HostAddr::SpecHost>(9)); }, SIGTERM,
             fatal("Wrong enum", "src/ZevNet/HostAddr")},
            {"endpoint of the empty address", [] {
                 // Only an output argument; the call has to die on the empty address before an
                 // endpoint matters.
                 boost::asio::ip::tcp::endpoint ep;
                 ZevNet::TryConvertTcpEndPoint(HostAddr(), ep);
             }, SIGTERM, fatal("!addr.IsEmpty()", "src/ZevNet/HostAddr2BoostEndpoint")},
        });
    }
}
