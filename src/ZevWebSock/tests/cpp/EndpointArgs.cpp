/*
 * Turns an entry's argument list into an address and a secure flag laid over the defaults; the
 * first bad value ends the parse with a printed reason and an empty result.
 */
#include "ZevWebSock/tests/cpp/EndpointArgs.h"

#include "Utils/FmtOutput.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <charconv>

namespace ZevWebSock::tests
{
    namespace
    {
        std::nullopt_t Refuse(const std::string& reason)
        {
            Utils::g_fmtCout.Add("{}", reason);
            Utils::g_fmtCout.Add("Arguments: [port [host [secure]]]");
            return std::nullopt;
        }
    }

    std::optional<int> ParsePort(const std::string& text, int minPort)
    {
        // Stays -1 when the digits overflow an int: from_chars still returns the end for
        // "99999999999" but stores nothing, so the comparison with minPort refuses it, provided
        // minPort is not negative.
        int port = -1;
        const char* end = text.data() + text.size();
        const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || std::from_chars(text.data(), end, port).ptr != end || port < minPort || port > 65535)
        {
            return std::nullopt;
        }
        return port;
    }

    std::optional<EndpointArgs> ParseEndpointArgs(const Utils::ArgStringList& args, const EndpointArgs& defaults,
                                                  int minPort)
    {
        for (std::size_t i = 0; i < args.size() && i < 3; ++i)
        {
            ZevLogV2::RootNode().Add(*ZevLogV2::g_info, "Arg[{}]: {}\n", i, args[i]);
        }
        EndpointArgs result = defaults;
        if (args.empty()) return result;

        const std::optional<int> port = ParsePort(args[0], minPort);
        if (!port)
        {
            return Refuse("Bad port '" + args[0] + "': a whole number in " + std::to_string(minPort) +
                          "..65535 is expected");
        }
        const std::string host = args.size() > 1 ? args[1] : defaults.addr.Host();
        if (!ZevNet::HostAddr::IsConsistent(host, "", *port) || host.find("://") != std::string::npos)
        {
            return Refuse("Bad host '" + host + "'");
        }
        result.addr = ZevNet::HostAddr(host, *port);
        // Once a port is given, the default for secure no longer counts: a missing third argument,
        // or a spelling such as "True", gives false even where the default is true.
        result.secure = args.size() > 2 && (args[2] == "true" || args[2] == "TRUE");
        return result;
    }
}
