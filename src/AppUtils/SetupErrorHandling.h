#pragma once
// AppUtils::SetupErrorHandling: decides, from the configuration, when
// exceptions and assertions carry a stack trace. It records whether stack
// traces are enabled at all (the raw key "DisableStackTraces") and installs
// the process's one stack-trace controller as ESS::g_pExceptionStackTraceHook
// in the mode of the option ThreadStackCaptureMode; the returned holder owns
// the controller, and destroying it uninstalls it. The start-up thread
// installs and destroys it while no other thread makes exceptions; ESS then
// calls the controller on every throwing thread.

#include "Utils/IBasicInterface.h"
#include "ZevMeta/ZevMetaEnum.h"

#include <memory>

namespace AppUtils
{
    class AppConfig;

    // When an exception gets a stack trace:
    //  - PerThreadControl: always for an assertion (ESS::Assertion); for other
    //    exceptions unless the exception is an ESS::INoStackTrace or stack
    //    traces are disabled on the throwing thread (ESS::ThreadStackTraceDisabled);
    //  - AlwaysOn: always;
    //  - AlwaysOff: never (an empty trace).
    class ThreadStackCaptureMode : public Utils::ComparableT<ThreadStackCaptureMode>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType
        {
            PerThreadControl = 0,
            AlwaysOn = 1,
            AlwaysOff = 2,
        };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"PerThreadControl", "AlwaysOn", "AlwaysOff"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {PerThreadControl, AlwaysOn, AlwaysOff};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 3};
            return g_info;
        }

        ZEV_SMART_ENUM(ThreadStackCaptureMode)
    };

    // The platform's stack-trace switch: whether symbol loading for stack
    // traces is enabled. Set by SetupErrorHandling and kept to the end of the
    // process; nothing on Linux loads symbol files, so it is only a record.
    struct StackTraceHook
    {
        bool enabled = true;
    };

    // The switch SetupErrorHandling recorded; null before it ran.
    const StackTraceHook* StackTraceHookInstance();

    // Reads "DisableStackTraces" (a bool text; absent: traces enabled) and
    // records the switch, then installs the controller in the configured
    // mode. A value it cannot use is refused with a warning in the root log
    // node and its default kept: a "DisableStackTraces" that is no bool leaves
    // traces enabled, an unknown mode name gives PerThreadControl.
    std::unique_ptr<Utils::IVirtualDestroy> SetupErrorHandling(const AppConfig& config);

    // Installs a controller in the given mode; a second one while the first
    // exists is a fatal assert.
    std::unique_ptr<Utils::IVirtualDestroy> InstallStackTraceController(ThreadStackCaptureMode mode);

    // A controller in PerThreadControl mode, for test programs.
    std::unique_ptr<Utils::IVirtualDestroy> InstallStackTraceControllerForTest();
}
