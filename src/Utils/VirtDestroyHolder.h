#pragma once
// Utils::details::VirtDestroyHolder: a type-erased owner of one value plus an
// optional function that runs before the value goes. Entries use it to hand
// back a runner, a clean-up guard or nothing at all as one
// std::unique_ptr<Utils::IVirtualDestroy>. Owned by whoever holds it; used by
// one thread at a time.

#include "Utils/IBasicInterface.h"

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>
#include <utility>

namespace Utils::details
{
    template<class T>
    class VirtDestroyHolder : public IVirtualDestroy, boost::noncopyable
    {
    public:
        // fn may be empty; the value is built in place from args (or moved in).
        template<class... TArgs>
        explicit VirtDestroyHolder(boost::function<void()> fn, TArgs&&... args)
            : m_fn(std::move(fn)), m_value(std::forward<TArgs>(args)...)
        {
        }

        // Runs the function (an exception from it ends the process: a
        // destructor cannot throw), then destroys the value, then the function.
        ~VirtDestroyHolder() override
        {
            if (m_fn)
            {
                m_fn();
            }
        }

    private:
        boost::function<void()> m_fn;   // declared first: destroyed after the value
        T m_value;
    };
}
