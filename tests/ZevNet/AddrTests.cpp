// "host:port" texts: split at the first colon, the default host for a bare
// port, and the failures of malformed texts.

#include "ZevNet/Addr.h"

#include "ESS/Exceptions.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    enum class Outcome
    {
        Parsed,
        NoDefault,      // ESS::Exception "Default IP is empty for ..."
        BadPort,        // BadLexicalCast
    };

    // The host and port count for Outcome::Parsed alone; in failing cases they are placeholders.
    struct Case
    {
        std::string text;
        std::string defaultHost;
        Outcome outcome;
        std::string host;
        int port;
    };

    TEST(Addr, ParsesHostPortTexts)
    {
        const std::vector<Case> cases = {
            {"10.0.0.1:80", "", Outcome::Parsed, "10.0.0.1", 80},
            {"8080", "127.0.0.1", Outcome::Parsed, "127.0.0.1", 8080},
            {":80", "", Outcome::Parsed, "", 80},
            {"h:-1", "", Outcome::Parsed, "h", -1},
            {"h:70000", "", Outcome::Parsed, "h", 70000},              // no range check
            {"ws://h:80", "", Outcome::BadPort, "", 0},                // the first colon
            {"8080", "", Outcome::NoDefault, "", 0},
            {"h:", "", Outcome::BadPort, "", 0},
            {"::1:8080", "", Outcome::BadPort, "", 0},
            {"h:8o", "", Outcome::BadPort, "", 0},
            {"http", "1.1.1.1", Outcome::BadPort, "", 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.text + " default '" + c.defaultHost + "'");
            try
            {
                const ZevNet::Addr addr(c.text, c.defaultHost);
                // ASSERT leaves the whole test, so a text that parses against expectation also
                // skips the cases after it.
                ASSERT_EQ(c.outcome, Outcome::Parsed);
                EXPECT_EQ(addr.m_host, c.host);
                EXPECT_EQ(addr.m_port, c.port);
            }
            catch (const BadLexicalCast&)
            {
                EXPECT_EQ(c.outcome, Outcome::BadPort);
            }
            catch (const ESS::Exception& e)
            {
                EXPECT_EQ(c.outcome, Outcome::NoDefault);
                EXPECT_EQ(Utils::WstringToUtf8(e.Msg()), "Default IP is empty for " + c.text);
            }
        }
    }

    TEST(Addr, FromHostAddr)
    {
        // The scheme is gone from the host here, whereas the same scheme inside a text would end
        // up on both sides of the first colon.
        const ZevNet::Addr v4(ZevNet::HostAddr("ws://10.0.0.2", 81));
        EXPECT_EQ(v4.m_host, "10.0.0.2");
        EXPECT_EQ(v4.m_port, 81);
        // The braces matter: with parentheses this line would declare a function. An address
        // without a port gives -1.
        const ZevNet::Addr noPort{ZevNet::HostAddr()};
        EXPECT_EQ(noPort.m_port, -1);
        // The IPv6 local host fails with the same exception as the text "::1:8080" above.
        EXPECT_THROW(ZevNet::Addr{ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV6, 1)}, BadLexicalCast);
    }
}
