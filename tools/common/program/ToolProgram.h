#pragma once
// ToolProgram: what the tool programs (desktop-peer, rdp-desktop-peer,
// rdp-stack, the stand-in hosts) do alike around their work: event lines on
// standard output, the stop signals held back for the program's own wait,
// and main's last word on an exception.
//
// BlockStopSignals runs on the main thread before any other thread starts;
// Say may be called from any thread.

#include <signal.h>

#include <chrono>
#include <functional>
#include <string>

namespace ToolProgram
{
    // One line on standard output, written whole and flushed.
    void Say(const std::string& line);

    // Blocks SIGINT, SIGTERM and SIGHUP in this thread and in every thread it
    // starts later, so that only the program's own wait sees them; a peer
    // that closes its socket raises no SIGPIPE. Returns the stop signals.
    sigset_t BlockStopSignals();

    // Waits for one of `signals`; false when none came within `limit`.
    bool WaitStop(const sigset_t& signals, std::chrono::milliseconds limit);

    // The program's result from `body`; an exception is reported on standard
    // error as "<name>: <what>" and gives 1.
    int Guarded(const std::string& name, const std::function<int()>& body);
}
