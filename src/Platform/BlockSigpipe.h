#pragma once
// Platform::BlockSigpipe: from now on, a write on the calling thread to a
// pipe that nobody reads fails (EPIPE) instead of ending the process with
// SIGPIPE. The fatal paths, which never return, call it before they write
// their reports on the standard error stream: the host process may have made
// that stream such a pipe, a failure of it is ignored there, and what follows
// (the exit handlers, the crash report, the intended signal) must still run.
// A write raises SIGPIPE at the writing thread, so only this thread's mask
// changes.

namespace Platform
{
    void BlockSigpipe();
}
