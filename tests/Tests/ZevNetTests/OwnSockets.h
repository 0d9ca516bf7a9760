#pragma once
// NetLoopTest::OwnUdpPorts: the local ports of the UDP sockets this process
// holds, read from the system's socket tables: the way a test finds the
// sockets a loop keeps to itself.

#include <set>

namespace NetLoopTest
{
    std::set<int> OwnUdpPorts();
}
