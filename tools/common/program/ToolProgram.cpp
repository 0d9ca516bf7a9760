/*
 * Helpers that lean on each other in one order: BlockStopSignals leaves the stop signals pending,
 * and WaitStop later takes them one at a time with the set it returned.
 */
#include "ToolProgram.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>

namespace ToolProgram
{
    void Say(const std::string& line)
    {
        // One mutex for all callers, held until the flush, so lines from different threads cannot
        // mix.
        static std::mutex mutex;
        const std::lock_guard<std::mutex> lock(mutex);
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
    }

    sigset_t BlockStopSignals()
    {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        sigaddset(&signals, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        std::signal(SIGPIPE, SIG_IGN);
        return signals;
    }

    bool WaitStop(const sigset_t& signals, std::chrono::milliseconds limit)
    {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
        // Split because tv_nsec must stay below one second: 1200 ms becomes 1 s and 200000000 ns.
        const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        // sigtimedwait gives the signal's number, or -1 when the time runs out.
        return sigtimedwait(&signals, nullptr, &wait) > 0;
    }

    int Guarded(const std::string& name, const std::function<int()>& body)
    {
        try
        {
            return body();
        }
        catch (const std::exception& e)
        {
            std::cerr << name << ": " << e.what() << "\n";
            return 1;
        }
    }
}
