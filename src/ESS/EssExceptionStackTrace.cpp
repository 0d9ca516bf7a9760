/*
 * Attaches a stack trace to an exception, loading the atomic hook once so the null test and the
 * call use the same pointer.
 */
#include "ESS/EssExceptionStackTrace.h"

#include "ESS/BaseException.h"
#include "Platform/PlatformStackTrace.h"

namespace ESS
{
    std::atomic<IExceptionStackTrace*> g_pExceptionStackTraceHook{nullptr};

    void SetExceptionStackTrace(BaseException& e)
    {
        IExceptionStackTrace* provider = g_pExceptionStackTraceHook.load();
        e.SetStackTrace(provider != nullptr ? provider->GetStackTrace(e) : Platform::GetStackTrace());
    }
}
