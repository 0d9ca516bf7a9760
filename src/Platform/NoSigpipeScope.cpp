/*
 * Blocks SIGPIPE on entry, noting the old mask and any signal already pending, and uses both notes
 * on exit.
 */
#include "Platform/NoSigpipeScope.h"

#include <pthread.h>

#include <ctime>

namespace
{
    sigset_t Sigpipe()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        return set;
    }

    bool SigpipePending()
    {
        sigset_t pending;
        return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
}

namespace Platform
{
    NoSigpipeScope::NoSigpipeScope()
    {
        const sigset_t pipe = Sigpipe();
        pthread_sigmask(SIG_BLOCK, &pipe, &m_previousMask);
        m_wasPending = SigpipePending();
    }

    NoSigpipeScope::~NoSigpipeScope()
    {
        const sigset_t pipe = Sigpipe();
        // This has to come before the mask is restored, which would deliver the pending signal.
        // The zero timeout keeps the wait from blocking.
        if (!m_wasPending && SigpipePending())
        {
            const timespec now = {};
            sigtimedwait(&pipe, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
    }
}
