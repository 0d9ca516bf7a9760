#pragma once
// The exit path: how the process ends after a fatal failure, and the exit
// handlers that other parts register to react first (the abnormal-exit log at
// stage 0, the crash reporter at stage 1).
//
// ExitWithMessage is reached only through ESS::DoAssert, under the ESS mutex,
// so the handlers run one notification at a time on the failing thread. The
// handler list has no lock of its own: register handlers during start-up.
// Whoever registers keeps the returned handle for as long as it wants notices.

#include "Utils/Notification.h"

#include <boost/function.hpp>

#include <string>

namespace Platform
{
    // The operating system's exception context of a crash; nothing in this
    // system creates one.
    class SysExceptionInfoBase;

    struct ExitInformation
    {
        int m_stage = 0;                // 0 before the report is printed, 1 after
        std::wstring m_text;            // the full report text
        std::wstring m_brief;           // the short text (usually the failed expression)
        const SysExceptionInfoBase* m_pSysInfo = nullptr;
    };

    using ExitHandleFn = boost::function<void (const ExitInformation&)>;

    // Subscribes fn to the exit notifications, in registration order. An
    // exception that escapes fn is reported on the standard error stream and
    // does not stop the exit.
    Utils::NotificationHandle SetExitHandle(const ExitHandleFn& fn);

    // Calls every registered handler with a copy of info.
    void NotifyExitHandles(const ExitInformation& info);

    // Notifies the handlers (stage 0), prints "Aborted! <local time>" and text
    // on the standard error stream, notifies them again (stage 1, only once per
    // process) and raises SIGTERM; aborts if the process survives the signal.
    [[noreturn]] void ExitWithMessage(const std::wstring& text, const std::wstring& brief,
                                      const SysExceptionInfoBase* sysInfo);

    // Plain exits without report or handlers: SIGTERM, then abort() if the
    // process survives it. The text of AppAbort is not used.
    [[noreturn]] void AppAbort(const std::wstring& text);
    [[noreturn]] void AppExit();
}
