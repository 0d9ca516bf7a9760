#pragma once
// iCore::IMsgTimer: a timer as the timer thread drives it. Every operation
// besides the destructor is called only by the timer thread's code with the
// timer module's lock held, so a timer's state never changes concurrently.
// The timer itself is owned by its owner object (iCore::MsgTimerT). It also
// carries its place in the timer thread's queue (iCore::TimerQueue), which
// only that queue reads and writes.

#include "Platform/PlatformTypes.h"
#include "Utils/IBasicInterface.h"

#include <cstddef>
#include <string>

namespace iCore
{
    class MsgObjectBase;
    class MsgThread;

    class IMsgTimer : public Utils::IBasicInterface
    {
    public:
        // Marks the timer not started.
        virtual void SafeStop() = 0;
        // Marks the timer started at `now` with this interval and repeat flag.
        virtual void SafeStart(Platform::dword now, Platform::dword intervalMs, bool repeat) = 0;
        // Milliseconds until due at `now` (0 when due); fatal when not started.
        virtual Platform::dword GetWaitTime(Platform::dword now) = 0;
        // Fires when due: stops itself and posts its event. True when it
        // fired.
        virtual bool Process(Platform::dword now) = 0;
        // A repeating timer restarts from `now` (true); a one-shot one false.
        virtual bool TryRestart(Platform::dword now) = 0;
        // Fatal when the timer's event targets the destroyed object.
        virtual void NotifyMsgObjectDestroyed(MsgObjectBase* object) = 0;
        // Stops the timer when its owner lives on `thread` (true).
        virtual bool StopByThread(MsgThread& thread) = 0;
        // The owner's type name.
        virtual std::string DebugInfo() const = 0;

    private:
        friend class TimerQueue;

        static constexpr std::size_t NotQueued = static_cast<std::size_t>(-1);
        // The timer's place in the timer thread's queue while it is listed.
        std::size_t m_queueSlot = NotQueued;
    };
}
