#pragma once
// Utils::IExecutor: something that can be run once by a guarded runner
// (Platform::OsTryCatch, ESS::TryCatchUnexpected).
// Utils::ExecuterWrapper: the IExecutor over a function that the caller keeps;
// it borrows the function (a reference), so it must not outlive it. It lives
// on the caller's stack for the duration of one guarded run, on that thread.

#include "Utils/IBasicInterface.h"

namespace Utils
{
    class IExecutor : public IBasicInterface
    {
    public:
        virtual void Execute() = 0;
    };

    template<class TFn>
    class ExecuterWrapper : public IExecutor
    {
    public:
        explicit ExecuterWrapper(TFn& fn) : m_fn(fn) {}

        // Calls the borrowed function; an empty boost::function is fatal.
        void Execute() override { m_fn(); }

    private:
        TFn& m_fn;
    };
}
