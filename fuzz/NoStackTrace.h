#pragma once
// Fuzz::SkipStackTraces: makes exceptions record no stack trace, for fuzz
// targets: each refused input raises an exception, and recording the full
// stack trace of every one would slow the fuzzer down a hundredfold. Call it
// once, from LLVMFuzzerInitialize.

#include "ESS/EssExceptionStackTrace.h"

#include <string>

namespace Fuzz
{
    class NoStackTrace : public ESS::IExceptionStackTrace
    {
    public:
        std::string GetStackTrace(const ESS::BaseException&) override { return std::string(); }
    };

    inline void SkipStackTraces()
    {
        static NoStackTrace noStackTrace;
        ESS::g_pExceptionStackTraceHook = &noStackTrace;
    }
}
