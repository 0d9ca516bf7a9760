#include "ESS/EssThreadState.h"

namespace ESS
{
    namespace
    {
        // A plain thread-local flag: it needs no clean-up when the thread
        // ends, and a thread that never set it reads false.
        thread_local bool g_stackTraceDisabled = false;
    }

    bool ThreadStackTraceDisabled()
    {
        return g_stackTraceDisabled;
    }

    void SetThreadStackTraceDisabled(bool disabled)
    {
        g_stackTraceDisabled = disabled;
    }

    ExceptionStackTraceScopedDisabler::ExceptionStackTraceScopedDisabler()
        : m_wasDisabled(ThreadStackTraceDisabled())
    {
        SetThreadStackTraceDisabled(true);
    }

    ExceptionStackTraceScopedDisabler::~ExceptionStackTraceScopedDisabler()
    {
        SetThreadStackTraceDisabled(m_wasDisabled);
    }
}
