#pragma once
// AppUtils::SetupErrorHandling: decides when exceptions and assertions carry a
// stack trace. It installs the process's one stack-trace controller as
// ESS::g_pExceptionStackTraceHook; the returned holder owns the controller,
// and destroying it uninstalls it. The start-up thread installs and destroys
// it while no other thread makes exceptions; ESS then calls the controller on
// every throwing thread.

#include "Utils/IBasicInterface.h"

#include <memory>

namespace AppUtils
{
    // When an exception gets a stack trace:
    //  - PerThreadControl: always for an assertion (ESS::Assertion); for other
    //    exceptions unless the exception is an ESS::INoStackTrace or stack
    //    traces are disabled on the throwing thread (ESS::ThreadStackTraceDisabled);
    //  - AlwaysOn: always;
    //  - AlwaysOff: never (an empty trace).
    enum class ThreadStackCaptureMode
    {
        PerThreadControl = 0,
        AlwaysOn = 1,
        AlwaysOff = 2,
    };

    // Installs a controller in the given mode; a second one while the first
    // exists is a fatal assert.
    std::unique_ptr<Utils::IVirtualDestroy> SetupErrorHandling(ThreadStackCaptureMode mode);
}
