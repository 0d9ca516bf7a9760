#pragma once
// NetTest::RefuseCalls: the system refuses one system call to every thread
// of the process from now on, for the steps that a sound system does not
// refuse on demand (setting an option on a socket just opened, listening on
// one just bound). Each call of that number whose arguments after the first
// have the given values (their low 32 bits) fails with the given error. It
// is a seccomp filter, which cannot be taken off: a test that sets one runs
// in a process of its own.

#include <cstdint>
#include <vector>

namespace NetTest
{
    // False (errno tells why) when the system refuses the filter.
    bool RefuseCalls(long call, int error, const std::vector<std::uint32_t>& laterArgs = {});
}
