#pragma once
// ChildLaunch::Start: how the test kit, the soak and the real stack start a
// program (a stand-in under tools/, or a daemon of the real stack). The
// program gets the given standard descriptors, the caller's environment with
// some variables set over it, a process group of its own (so that what it
// starts in turn can be signalled with it) and an empty signal mask.
//
// One rule for every program started here: it ends with the thread that
// started it. The kernel sends it SIGKILL when that thread ends (a
// parent-death signal, set between fork and exec and kept across exec), so a
// test binary or a soak that is killed leaves no stand-in behind, such as a
// desktop side that keeps reconnecting to a port a later test is given. A
// starter that died before the signal was set is noticed in the child, which
// then exits with 127 before it runs the program.
//
// The signal follows the starting thread, not its process: the thread that
// starts a program must outlive it. Every starter here starts, stops and
// reaps its program on the thread that owns it. A set-user-ID program, or
// one that changes its user, loses the signal (the kernel's rule).
//
// Start is a plain function, safe on any thread; the caller owns the
// process it returns (signals and reaps it).

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace ChildLaunch
{
    struct Plan
    {
        // argv[0] is the program: a path, or a name looked up in PATH.
        std::vector<std::string> argv;
        // Variables set for the program on top of the caller's environment.
        std::vector<std::pair<std::string, std::string>> environment{};
        // The caller's descriptors that become the program's standard input,
        // output and error; -1 keeps the caller's own.
        int standard[3] = {-1, -1, -1};
    };

    // The program's process id once it runs (its exec succeeded). Throws
    // std::system_error, naming the program, when it cannot be run.
    pid_t Start(const Plan& plan);
}
