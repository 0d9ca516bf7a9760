#pragma once
// Utils::AsyncWaitable: waits for one platform event (a process's or the
// parent process's end, a key press) on a thread of its own, then posts a
// callback to its owner's thread through a cross-thread reference. The owner
// holds the returned object and destroys it on its own thread: a wait not
// yet ended is then cancelled (no callback) and the thread is joined.

#include "Platform/PlatformWaitable.h"
#include "Utils/CrossThreadRef.h"
#include "Utils/IBasicInterface.h"

#include <boost/function.hpp>

#include <memory>
#include <string>

namespace Utils
{
    struct AsyncWaitableSetup
    {
        // Posted to its host's thread when the wait ends.
        CtRefImpl::CrossThreadRef<boost::function<void()>> callback;
        // true: destruction neither breaks nor stops the wait but waits for
        // it to end by itself.
        bool noBreakOnDestroy;
        // The length of one wait when the waitable cannot be broken.
        int pollIntervalMs;
        // Empty: "AsyncWaitable".
        std::string threadName;
    };

    // Takes the waitable over and starts the waiting thread. Fatal
    // "m_waitable" for a null waitable.
    std::unique_ptr<IVirtualDestroy> AsyncWaitable(std::unique_ptr<Platform::IBreakingWaitable> waitable,
                                                   const AsyncWaitableSetup& setup);
}
