#pragma once
// SoakKit::HostStats: what a process holds now, read from /proc: resident
// memory and its peak, threads, open descriptors. A plain value; Read may be
// called from any thread.

#include <sys/types.h>

namespace SoakKit
{
    struct HostStats
    {
        long long rssKb = 0;
        long long peakRssKb = 0;   // the highest resident memory since the start
        int threads = 0;
        int descriptors = 0;

        // Zeroes when the process is gone.
        static HostStats Read(pid_t pid);
    };
}
