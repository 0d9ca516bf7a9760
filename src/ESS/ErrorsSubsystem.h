#pragma once
// ESS: the system's one way of reporting failures.
//
//  - ESS_ASSERT(expr): a failed check is fatal. It reports the expression,
//    location, thread and stack trace through the exception hooks and the exit
//    path (Platform::ExitWithMessage), which ends the process with SIGTERM
//    (abort() when a host survives SIGTERM). Only a hook's ESS::HookRethrow
//    can leave it, as an exception.
//  - ESS_THROW(T, msg) / ESS_THROW_PAYLOAD(T, msg, payload): recoverable
//    failures. The exception records its stack trace and passes the hooks,
//    newest hook first, before a copy of it is thrown.
//  - ESS_HALT(msg): an unconditional fatal assert with a text.
//
// Everything here may be called from any thread; the hooks and the exit path
// run under one process-wide recursive mutex (the ESS mutex).

#include "ESS/BoostThrowHook.h"
#include "ESS/CppLocation.h"
#include "ESS/Exceptions.h"

#include <string>

namespace Utils
{
    class ExceptionInfo;
}

namespace ESS
{
    // Narrow-to-wide conversion with the system locale's codec; every narrow
    // text that goes into an exception or assertion message passes here.
    std::wstring ToWide(const std::string& text);

    // The fatal assert. Declared to return bool for use in expressions; it
    // never returns: the exit path ends the process, and only a hook's
    // ESS::HookRethrow leaves it, as an exception.
    [[noreturn]] bool DoAssert(const std::wstring& msg, const CppLocation& location, bool runHooks);

    // Ends the process with a fatal assert that reports an exception that
    // escaped a thread body, a message or a guard; where names the guard and
    // may be empty.
    [[noreturn]] void HaltOnUnexpected(const Utils::ExceptionInfo& info, const std::wstring& where);

    // "name (id)" for a thread with a registered name, else the id alone.
    std::string CurrentThreadInfo();

    // How ESS::TryCatchUnexpected guards its function: 0 lets the platform
    // pass exceptions through where it supports that (never on Linux), any
    // other value always catches.
    enum TryCatchStrategy
    {
        PassThroughWherePossible = 0,
        CatchAlways = 1,
    };
}

#define ESS_ASSERT(expr) \
    ((expr) ? (void)0 : (void)::ESS::DoAssert(::ESS::ToWide(#expr), ESS_HERE, true))

#define ESS_HALT(wideMsg) ((void)::ESS::DoAssert((wideMsg), ESS_HERE, true))

// ESS_ASSERT with a fixed function text and line: for checks whose reports
// must read the same in every build, whatever is edited around them.
#define ESS_ASSERT_AT(expr, function, line) \
    ((expr) ? (void)0 \
            : (void)::ESS::DoAssert(::ESS::ToWide(#expr), ::ESS::CppLocation(__FILE__, (function), (line)), true))

#define ESS_THROW(ExceptionType, wideMsg) \
    ((void)::ESS::DoException<ExceptionType>((wideMsg), ESS_HERE))

#define ESS_THROW_PAYLOAD(ExceptionType, wideMsg, payload) \
    ((void)::ESS::DoExceptionPayload<ExceptionType>(ESS_HERE, (wideMsg), (payload)))
