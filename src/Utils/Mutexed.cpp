/*
 * Keeps one process-wide recursive mutex, constructed on first use, behind a pair of free
 * functions.
 */
#include "Utils/Mutexed.h"

namespace Utils
{
    namespace
    {
        Platform::MutexRecursive& GlobalMutex()
        {
            static Platform::MutexRecursive mutex;
            return mutex;
        }
    }

    void GlobalMutextLock()
    {
        GlobalMutex().lock();
    }

    void GlobalMutextUnlock()
    {
        GlobalMutex().unlock();
    }
}
