#pragma once
// Utils::FuncRAII: runs a function when it is destroyed; the scope guard of
// the system. Held through Utils::IVirtualDestroy it also serves as a
// type-erased finaliser. Owned by whoever holds it (a scope, or an owner of
// IVirtualDestroy objects); it runs the function on the thread that destroys it.

#include "Utils/IBasicInterface.h"

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

namespace Utils
{
    class FuncRAII : public IVirtualDestroy, boost::noncopyable
    {
    public:
        // An empty function is a fatal assert.
        explicit FuncRAII(const boost::function<void ()>& fn);

        // Calls the function; an exception escaping it ends the process.
        ~FuncRAII() override;

    private:
        boost::function<void ()> m_fn;
    };
}
