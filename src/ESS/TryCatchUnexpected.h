#pragma once
// ESS::TryCatchUnexpected: runs a function under the platform's guard and ends
// the process (ESS::HaltOnUnexpected) when an exception escapes it. Used where
// an exception must not leave, e.g. a lock guard's unlock. Runs on the calling
// thread; fn is borrowed for the call.

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTryCatch.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/ExecuterWrapper.h"

#include <string>

namespace ESS
{
    template<class F>
    void TryCatchUnexpected(F& fn, TryCatchStrategy strategy, const std::wstring& where)
    {
        Utils::ExecuterWrapper<F> executor(fn);
        const Platform::OsTryCatchType type =
            strategy == PassThroughWherePossible ? Platform::TryCatchDiagnostic : Platform::TryCatchAlways;
        if (const auto info = Platform::OsTryCatch(executor, type))
        {
            HaltOnUnexpected(*info, where);
        }
    }
}
