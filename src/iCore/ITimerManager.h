#pragma once
// iCore::ITimerManager: what a timer asks of the timer thread that drives it
// (iCore::TimerThread is the one implementation). A message object hands it
// out through GetTimerManager(). Callable from any thread.

#include "Platform/PlatformTypes.h"
#include "Utils/IBasicInterface.h"

namespace iCore
{
    class IMsgTimer;

    class ITimerManager : public Utils::IBasicInterface
    {
    public:
        // Starts the timer, or restarts it from now when it runs.
        virtual void TimerStart(IMsgTimer* timer, Platform::dword intervalMs, bool repeat) = 0;
        // Stops the timer; harmless when it is not started.
        virtual void TimerStop(IMsgTimer* timer) = 0;
    };
}
