#pragma once
// NetTest::UdpLogReceiver: the far end of a UDP log output in the tests (a
// plain socket, not a ZevNet one, so it neither needs nor holds the network
// thread).
//
// NetTest::SetupUdpLogging: the process's configuration and logging as a
// config.ini that sends the log to such a receiver makes them: the "udp"
// direction, whose output holds a ZevNet socket for as long as the returned
// set-up lives. Once per process (run it in a process of its own).

#include "AppUtils/AppLogSetup.h"
#include "Support/UdpReceiver.h"

#include <memory>
#include <string>

namespace NetTest
{
    using UdpLogReceiver = TestSupport::UdpReceiver;

    // dir: an empty folder of the test's, for config.ini and the data folder.
    std::unique_ptr<AppUtils::LogSetupInfo> SetupUdpLogging(const std::string& dir, const std::string& address);
}
