// Where the local WebSocket server listens, for each text of the raw key.

#include "OrvaneVdi/Client/ListenAddress.h"

#include "ESS/BaseException.h"

#include <gtest/gtest.h>

using OrvaneVdi::Client::ListenOptionsFromText;

// Runs each raw text through ListenOptionsFromText and compares host, port and whether a TLS
// configuration was made.
TEST(ListenAddress, SchemeHostAndPortOfTheRawKey)
{
    struct Case
    {
        boost::optional<std::string> text;
        std::string host;
        int port;
        bool secure;
    };
    const std::vector<Case> cases = {
        {boost::none, "127.0.0.1", 0, false},           // no key: loopback, a system port
        {std::string("8000"), "127.0.0.1", 8000, false}, // a port alone stays on loopback
        {std::string("127.0.0.1:9001"), "127.0.0.1", 9001, false},
        {std::string("ws://127.0.0.1:9001"), "127.0.0.1", 9001, false},
        {std::string("ws://8000"), "127.0.0.1", 8000, false},
        {std::string("wss://127.0.0.1:0"), "127.0.0.1", 0, true},
        {std::string("WsS://9000"), "127.0.0.1", 9000, true},
        {std::string("wss://0.0.0.0:0"), "0.0.0.0", 0, true},   // a host written out wins
        {std::string("http://10.0.0.1:80"), "10.0.0.1", 80, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text.value_or("<none>"));
        const auto options = ListenOptionsFromText(c.text);
        EXPECT_EQ(options.m_addr.Host(), c.host);
        EXPECT_EQ(options.m_addr.Port(), c.port);
        // The pointer itself is the switch: null means a plain listener.
        EXPECT_EQ(options.m_sslCfg != nullptr, c.secure);
        EXPECT_TRUE(options.m_serverName.empty());
    }
}

TEST(ListenAddress, TextsThatFormNoAddressAreRefused)
{
    // Each text fails differently: no number, an empty port, a port that is a word, 99999 above
    // the limit of 65535, and a scheme with nothing after it.
    for (const char* text : {"abc", "host:", "127.0.0.1:port", ":99999", "wss://"})
    {
        SCOPED_TRACE(text);
        EXPECT_THROW(ListenOptionsFromText(std::string(text)), ESS::BaseException);
    }
}
