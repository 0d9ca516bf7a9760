#pragma once
// Platform::NoSigpipeScope: while it lives, a write on this thread to a pipe
// that nobody reads fails (EPIPE) instead of ending the process with SIGPIPE.
// The fatal paths write their reports on the standard error stream, which the
// host process may have made such a pipe: a failure of that stream is
// ignored there, and what follows (the exit handlers, the crash report, the
// intended signal) must still run.
//
// A write raises SIGPIPE at the writing thread, so the scope blocks it for
// this thread only. On leaving, it takes back a SIGPIPE that arrived while it
// lived (unless one was already pending on entry), then restores the mask.
// Create and destroy it on one thread.

#include <csignal>

namespace Platform
{
    class NoSigpipeScope
    {
    public:
        NoSigpipeScope();
        ~NoSigpipeScope();

        NoSigpipeScope(const NoSigpipeScope&) = delete;
        NoSigpipeScope& operator=(const NoSigpipeScope&) = delete;

    private:
        sigset_t m_previousMask;
        bool m_wasPending;
    };
}
