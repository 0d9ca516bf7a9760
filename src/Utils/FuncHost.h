#pragma once
// Utils::FuncHostT: hands out functions that call through while the host is
// connected and return an empty (default-constructed) result once it has been
// disconnected or destroyed. The host's owner makes, disconnects and destroys
// it; the functions may be held and called on any thread. A wrapped function
// runs under the host's mutex (non-recursive for Platform::Mutex), so it must
// not disconnect or destroy its host nor call another function of the host.

#include "ESS/ErrorsSubsystem.h"
#include "Utils/CallableSignature.h"
#include "Utils/LockGuard.h"

#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <type_traits>
#include <utility>

namespace Utils
{
    namespace details
    {
        // The boost::function type with the callable's call signature.
        template<class TCallable, bool = HasCallOperator<TCallable>::value>
        struct CallableToFuncType
        {
            using type = CallableFunction<TCallable>;
        };
        template<class R, class... A>
        struct CallableToFuncType<R (*)(A...), false>
        {
            using type = boost::function<R(A...)>;
        };
    }

    template<class TMutex>
    class FuncHostT : boost::noncopyable
    {
    public:
        template<class TCallable>
        using ToFunc = typename details::CallableToFuncType<TCallable>::type;

        FuncHostT() : m_state(boost::make_shared<State>()) {}
        ~FuncHostT() { DisconnectHost(); }

        // Fatal "f" when the callable gives an empty function. Only the
        // non-throwing form exists: a disconnected host's functions return
        // an empty result.
        template<bool c_useThrow, class TCallable>
        ToFunc<TCallable> DoMake(const TCallable& callable)
        {
            static_assert(!c_useThrow, "only the non-throwing form exists");
            const ToFunc<TCallable> f(callable);
            ESS_ASSERT(f);
            return MakeWrapper(f);
        }

        // Waits for a function running under the host.
        void DisconnectHost()
        {
            const LockGuard lock(m_state->mutex);
            m_state->connected = false;
        }

    private:
        struct State
        {
            TMutex mutex;
            bool connected = true;
        };

        template<class R, class... Args>
        struct Wrapper
        {
            R operator()(Args... args) const
            {
                const LockGuard lock(state->mutex);
                if (!state->connected)
                {
                    return R();
                }
                return fn(std::forward<Args>(args)...);
            }

            boost::shared_ptr<State> state;
            boost::function<R(Args...)> fn;
        };

        template<class R, class... Args>
        boost::function<R(Args...)> MakeWrapper(const boost::function<R(Args...)>& f)
        {
            return Wrapper<R, Args...>{m_state, f};
        }

        boost::shared_ptr<State> m_state;
    };
}
