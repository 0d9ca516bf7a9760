#pragma once
// How often the calling thread has given up the processor of its own accord
// (slept or blocked) so far: a wait that must not sleep leaves it unchanged,
// however busy the machine is.

#include <sys/resource.h>

namespace TestPlatform
{
    inline long VoluntarySwitches()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    }
}
