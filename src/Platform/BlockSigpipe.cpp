/*
 * Adds SIGPIPE to the calling thread's signal mask, leaving signals already blocked as they were.
 */
#include "Platform/BlockSigpipe.h"

#include <pthread.h>

#include <csignal>

namespace Platform
{
    void BlockSigpipe()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    }
}
