#pragma once
// NetTest::FakeNames: host names that this test program answers itself, so
// that a test reaches what a name server decides (a name with several
// addresses, a name that does not exist, an answer without an address)
// without one. The program's own getaddrinfo (FakeNames.cpp) answers these
// names, under the reserved ".test" domain, and hands every other name to
// the system's. For every thread of the process.
//
// The names with two addresses give the first, then the second, as a hosts
// file that lists both gives them. A multicast address takes no TCP
// connection: the system refuses it at once as unreachable.

namespace NetTest::FakeNames
{
    // "::1", then "127.0.0.1".
    constexpr const char c_twoLoopbacks[] = "two-loopbacks.zevnet.test";
    // "::1", then the multicast "224.0.0.1".
    constexpr const char c_loopbackThenMulticast[] = "loopback-then-multicast.zevnet.test";
    // The multicast "ff02::1", then "127.0.0.1".
    constexpr const char c_multicastThenLoopback[] = "multicast-then-loopback.zevnet.test";
    // No such name (EAI_NONAME).
    constexpr const char c_unknown[] = "unknown.zevnet.test";
    // A lookup that succeeds without any address.
    constexpr const char c_noAddress[] = "no-address.zevnet.test";
}
