#pragma once
// Utils::GlobalMutexScope: holds the process-wide recursive mutex
// (Utils::GlobalMutextLock) for one scope and gives it back however the scope
// is left, an exception included. Lives on the stack of the thread that
// takes the mutex.

#include "Utils/Mutexed.h"

namespace Utils
{
    class GlobalMutexScope
    {
    public:
        GlobalMutexScope() { GlobalMutextLock(); }
        ~GlobalMutexScope() { GlobalMutextUnlock(); }
        GlobalMutexScope(const GlobalMutexScope&) = delete;
        GlobalMutexScope& operator=(const GlobalMutexScope&) = delete;
    };
}
