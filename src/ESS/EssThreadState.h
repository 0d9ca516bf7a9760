#pragma once
// Per-thread control of stack-trace capture. Code whose normal flow throws
// switches capture off on its thread for a scope, so that its exceptions do
// not pay for a trace. The flag matters only to a stack-trace provider that
// asks for it (the application's controller in its per-thread mode).
// Each thread sees only its own flag; no locks.

#include "Utils/IBasicInterface.h"

#include <boost/noncopyable.hpp>

namespace ESS
{
    // True when stack traces are disabled on the calling thread.
    bool ThreadStackTraceDisabled();
    void SetThreadStackTraceDisabled(bool disabled);

    // Disables capture on the calling thread until it is destroyed, then
    // restores the flag it found; scopes nest. Lives on one thread's stack.
    class ExceptionStackTraceScopedDisabler : boost::noncopyable, public Utils::IVirtualDestroy
    {
    public:
        ExceptionStackTraceScopedDisabler();
        ~ExceptionStackTraceScopedDisabler() override;

    private:
        bool m_wasDisabled;
    };
}
