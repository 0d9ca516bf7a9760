#pragma once
// Utils::TimerBase and Utils::TimerTicks: a millisecond stopwatch and interval
// timer that its owner polls; it has no thread of its own and no lock, and
// belongs to the one thread that uses it. Elapsed times are computed in
// unsigned 32-bit arithmetic, so one wrap of the tick counter is harmless.
//
// Stopwatch: Reset, later Get. Interval: Set(interval, repeat), then poll
// TimeOut; each true result marks one period (a repeating period counts from
// the poll that saw it end).

#include "Platform/PlatformTypes.h"
#include "Utils/IBasicInterface.h"

namespace Utils
{
    class TimerBase : IBasicInterface
    {
    public:
        TimerBase() { Init(); }

        void Init();
        void Stop() { Init(); }

        Platform::dword StartVal() const { return m_start; }
        void Reset();
        // Milliseconds since the last start.
        Platform::dword Get() const;
        // Starts an interval of `interval` ms (0 stops the timer).
        void Set(Platform::dword interval, bool repeat);
        // True once the interval has passed: a repeating timer restarts from
        // now, a one-shot timer stops. Always false when stopped.
        bool TimeOut();

        // Polls TimeOut until `ms` have passed, without yielding; 0 returns
        // at once.
        virtual void Sleep(Platform::dword ms);
        void Wait(Platform::dword ms);

        virtual Platform::dword GetTicks() const = 0;

    protected:
        ~TimerBase() override = default;

    private:
        Platform::dword m_start;
        Platform::dword m_interval;
        bool m_repeat;
    };

    // The stopwatch on the monotonic tick (Platform/MonotonicTick.h): a
    // system clock set back or forward moves none of its spans. Its ticks
    // (StartVal) count from some moment before the process started, not the
    // time of day. Its Sleep really sleeps.
    class TimerTicks : public TimerBase
    {
    public:
        ~TimerTicks() override = default;

        Platform::dword GetTicks() const override;
        void Sleep(Platform::dword ms) override;
    };
}
