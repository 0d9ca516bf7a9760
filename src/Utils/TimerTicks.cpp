/*
 * Measures elapsed time from a start tick and polls an interval on top of it. TimerBase does the
 * arithmetic and the derived class supplies the clock through GetTicks. An interval of zero marks
 * the timer as stopped.
 */
#include "Utils/TimerTicks.h"

#include "Platform/MonotonicTick.h"
#include "Platform/PlatformTime.h"

namespace Utils
{
    void TimerBase::Init()
    {
        m_start = 0;
        m_interval = 0;
        m_repeat = false;
    }

    void TimerBase::Reset()
    {
        m_start = GetTicks();
    }

    Platform::dword TimerBase::Get() const
    {
        // From start 0xFFFFFFF0 to tick 0x10 the difference wraps to 0x20, which is 32 ms.
        return GetTicks() - m_start;
    }

    void TimerBase::Set(Platform::dword interval, bool repeat)
    {
        m_interval = interval;
        m_repeat = repeat;
        m_start = GetTicks();
    }

    bool TimerBase::TimeOut()
    {
        if (m_interval == 0 || Get() < m_interval)
        {
            return false;
        }
        if (m_repeat)
        {
            // An interval of 100 started at tick 0 and polled at 130 next ends at 230, not 200.
            m_start = GetTicks();
        }
        else
        {
            Stop();
        }
        return true;
    }

    void TimerBase::Sleep(Platform::dword ms)
    {
        // A zero interval would never time out.
        if (ms == 0)
        {
            return;
        }
        Set(ms, false);
        while (!TimeOut())
        {
        }
    }

    void TimerBase::Wait(Platform::dword ms)
    {
        // The qualified call bypasses the override, so Wait polls even on a TimerTicks.
        TimerBase::Sleep(ms);
    }

    Platform::dword TimerTicks::GetTicks() const
    {
        return Platform::GetMonotonicTickCount();
    }

    void TimerTicks::Sleep(Platform::dword ms)
    {
        Platform::ThreadSleep(ms);
    }
}
