// The command line of the echo server and client entries: port, host and
// secure flag over the defaults, and every bad port or host refused.

#include "ZevWebSock/tests/cpp/EndpointArgs.h"

#include <gtest/gtest.h>

namespace
{
    using ZevWebSock::tests::EndpointArgs;
    using ZevWebSock::tests::ParseEndpointArgs;

    // The words after the program's name, in the order port, host, secure flag.
    Utils::ArgStringList Args(std::initializer_list<std::string> words)
    {
        Utils::ArgStringList args;
        for (const std::string& w : words) args.push_back(w);
        return args;
    }

    const EndpointArgs c_defaults{ZevNet::HostAddr(ZevNet::HostAddr::LocalHostV4, 1234), false};
}

// Words are taken by position, and each one left out keeps its value from c_defaults. The flag is
// on for "true" and "TRUE" but not for "True".
TEST(EndpointArgs, PortHostAndSecureOverTheDefaults)
{
    struct Case
    {
        Utils::ArgStringList args;
        std::string host;
        int port;
        bool secure;
    };
    // 65535 is the highest port there is, and "00080" is read as decimal 80, its leading zeros
    // ignored.
    const std::vector<Case> cases = {
        {Args({}), "127.0.0.1", 1234, false},
        {Args({"8080"}), "127.0.0.1", 8080, false},
        {Args({"8080", "0.0.0.0"}), "0.0.0.0", 8080, false},
        {Args({"9000", "example.org", "TRUE"}), "example.org", 9000, true},
        {Args({"9000", "example.org", "true"}), "example.org", 9000, true},
        {Args({"9000", "example.org", "True"}), "example.org", 9000, false},
        {Args({"65535"}), "127.0.0.1", 65535, false},
        {Args({"00080"}), "127.0.0.1", 80, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.args.size() << " args, port " << c.port);
        const std::optional<EndpointArgs> parsed = ParseEndpointArgs(c.args, c_defaults, 1);
        // Stops the test here on a refusal, since the lines below dereference the result.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->addr.Host(), c.host);
        EXPECT_EQ(parsed->addr.Service(), "");
        EXPECT_EQ(parsed->addr.Port(), c.port);
        EXPECT_EQ(parsed->secure, c.secure);
    }
}

// The last argument is the lowest port allowed: with 1, "0" is refused, while with 0 it is
// accepted.
TEST(EndpointArgs, BadPortsAndHostsAreRefused)
{
    const std::vector<Utils::ArgStringList> cases = {
        Args({"abc"}), Args({"65536"}), Args({"-1"}), Args({"80x"}), Args({" 80"}), Args({"+80"}),
        Args({""}), Args({"4294967297"}), Args({"0"}), Args({"8080", "ws://127.0.0.1"}), Args({"8080", ""}),
        Args({"127.0.0.1"}),
    };
    for (const Utils::ArgStringList& args : cases)
    {
        // Each row has at least one word, which front() needs.
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        EXPECT_FALSE(ParseEndpointArgs(args, c_defaults, 1));
    }
    // A server may let the system choose its port.
    EXPECT_EQ(ParseEndpointArgs(Args({"0"}), c_defaults, 0)->addr.Port(), 0);
}
