#pragma once
// Platform::OsTryCatch: the guarded run. It runs an executor and turns an
// exception that escapes it into a captured record (Utils::ExceptionInfo),
// which the caller owns. Used by thread bodies and by the unexpected-exception
// guards of the failure path; any thread, no shared state.

#include "Utils/ExceptionInfo.h"

#include <memory>

namespace Utils { class IExecutor; }

namespace Platform
{
    // How a guarded run treats an escaping exception. TryCatchDiagnostic asks
    // to let it pass where the platform gives more diagnostics uncaught; no
    // such platform is built here, so both values always catch.
    enum OsTryCatchType
    {
        TryCatchAlways = 0,
        TryCatchDiagnostic = 1,
    };

    // Runs executor.Execute(). Returns an empty pointer when it returned
    // normally; otherwise the record of the escaped exception: for the
    // system's own exceptions their full report text, for any other
    // std::exception its what() text. Any other thrown type ends the process
    // (std::terminate).
    std::unique_ptr<Utils::ExceptionInfo> OsTryCatch(Utils::IExecutor& executor, OsTryCatchType type);

    // The guarded run itself. With passThrough, executor.Execute() runs
    // unguarded: an exception leaves this function, and the result is empty.
    // Otherwise as OsTryCatch.
    std::unique_ptr<Utils::ExceptionInfo> TryCatchShared(Utils::IExecutor& executor, bool passThrough);
}
