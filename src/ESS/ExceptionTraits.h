#pragma once
// Trait markers of exception classes. An exception class takes a trait by also
// deriving from the marker; the markers have no operations of their own.
//  - ESS::INonTraceable: the application's logging hook skips the exception.
//  - ESS::INoStackTrace: the stack-trace controller captures no trace for it.
// Stateless; any thread.

#include "Utils/IBasicInterface.h"

namespace ESS
{
    class IExceptionTrait : public Utils::IBasicInterface
    {
    };

    class INonTraceable : public IExceptionTrait
    {
    };

    class INoStackTrace : public IExceptionTrait
    {
    };
}
