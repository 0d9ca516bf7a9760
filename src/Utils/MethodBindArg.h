#pragma once
// Utils::MethodBindArg: a copyable callable taking one argument; copies share
// one call object. It may be empty (default-constructed); calling an empty one
// is fatal. The timer thread keeps its date-change callback in one. Calls are
// made on the holder's thread; the call object itself holds no state besides
// the target.

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IBasicInterface.h"

#include <memory>

namespace Utils
{
    template<class TArg>
    class MethodBindArg
    {
    public:
        using FreeFn = void (*)(TArg);

        MethodBindArg() = default;
        explicit MethodBindArg(FreeFn fn) : m_call(std::make_shared<CallFreeFn>(fn)) {}

        void operator()(TArg arg) const
        {
            ESS_ASSERT(m_call != 0);
            m_call->Call(arg);
        }

    private:
        class ICall : public IBasicInterface
        {
        public:
            virtual void Call(TArg arg) = 0;
        };

        class CallFreeFn : public ICall
        {
        public:
            explicit CallFreeFn(FreeFn fn) : m_fn(fn) {}
            void Call(TArg arg) override { m_fn(arg); }

        private:
            FreeFn m_fn;
        };

        std::shared_ptr<ICall> m_call;
    };
}
