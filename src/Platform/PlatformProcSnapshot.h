#pragma once
// Platform::IProcSnapshot: a listing of the process's threads taken at one
// moment, owned by whoever asked for it. This platform cannot list threads,
// so CreateProcSnapshot gives none and callers use their own listing.
//
// A snapshot is a plain object used by one thread at a time.

#include "Platform/PlatformThread.h"

#include <memory>
#include <string>

namespace Platform
{
    class IProcSnapshot
    {
    public:
        virtual ~IProcSnapshot() = default;
        virtual std::string ThreadPriority(Thread::ThreadID id) = 0;
        virtual int ThreadCount() = 0;
        virtual Thread::ThreadID ThreadAt(int index) = 0;
    };

    // Always empty on this platform.
    inline std::unique_ptr<IProcSnapshot> CreateProcSnapshot()
    {
        return nullptr;
    }
}
