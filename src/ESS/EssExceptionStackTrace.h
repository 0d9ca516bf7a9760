#pragma once
// Recording the stack trace of an exception.
//  - ESS::IExceptionStackTrace: the installed stack-trace provider; the
//    application's controller sets ESS::g_pExceptionStackTraceHook to itself
//    when it is created and clears it when it is destroyed. It is called on the
//    throwing thread, without the ESS mutex.
//  - ESS::SetExceptionStackTrace: stores the provider's trace in an exception,
//    or the current thread's full trace when no provider is installed.

#include "Utils/IBasicInterface.h"

#include <atomic>
#include <string>

namespace ESS
{
    class BaseException;

    class IExceptionStackTrace : public Utils::IBasicInterface
    {
    public:
        virtual std::string GetStackTrace(const BaseException& e) = 0;
    };

    extern std::atomic<IExceptionStackTrace*> g_pExceptionStackTraceHook;

    void SetExceptionStackTrace(BaseException& e);
}
