#pragma once
// Utils::IVirtualInvoke: a call object that owns what it calls; queued by a
// message thread for deferred work and used as a test step.
// Utils::VIFunctor: the IVirtualInvoke over an owned copy of a function.
// Utils::VirtualInvoke::Create: makes one; the caller owns the result.
// A call object is run by one thread at a time.

#include "Utils/IBasicInterface.h"

#include <memory>

namespace Utils
{
    class IVirtualInvoke : public IBasicInterface
    {
    public:
        virtual void Execute() = 0;
    };

    template<class TFn>
    class VIFunctor : public IVirtualInvoke
    {
    public:
        explicit VIFunctor(const TFn& fn) : m_fn(fn) {}

        // Calls the held function; an empty boost::function is fatal.
        void Execute() override { m_fn(); }

    private:
        TFn m_fn;
    };

    namespace VirtualInvoke
    {
        // An empty fn is accepted here; only Execute fails on it.
        template<class TFn>
        std::unique_ptr<IVirtualInvoke> Create(const TFn& fn)
        {
            return std::make_unique<VIFunctor<TFn>>(fn);
        }
    }
}
