#pragma once
// NetTest::UdpLogReceiver: the far end of a UDP log output in the tests, a
// plain UDP socket on 127.0.0.1, or on another literal loopback address such
// as "::1" (not a ZevNet one, so it neither needs nor holds the network
// thread) whose receives give up after the tests' wait limit. Used on one
// thread.
//
// NetTest::SetupUdpLogging: the process's configuration and logging as a
// config.ini that sends the log to such a receiver makes them: the "udp"
// direction, whose output holds a ZevNet socket for as long as the returned
// set-up lives. Once per process (run it in a process of its own).

#include "AppUtils/AppLogSetup.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <memory>
#include <string>
#include <vector>

namespace NetTest
{
    class UdpLogReceiver
    {
    public:
        explicit UdpLogReceiver(const std::string& host = "127.0.0.1");

        // "<host>:<port>" ("::1:<port>" for IPv6, as LogToUdp writes it).
        std::string Address() const;

        // The next datagram; "<none>" after the limit.
        std::string Next();
        // The datagrams up to the one that is exactly `last` (not included).
        std::vector<std::string> Until(const std::string& last);
        // Reads until a datagram contains `part`; false after the limit.
        bool Find(const std::string& part);

    private:
        boost::asio::io_context m_context;
        boost::asio::ip::udp::socket m_socket;
    };

    // dir: an empty folder of the test's, for config.ini and the data folder.
    std::unique_ptr<AppUtils::LogSetupInfo> SetupUdpLogging(const std::string& dir, const std::string& address);
}
