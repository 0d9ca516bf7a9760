#pragma once
// Included first in every translation unit of the system (the build passes it
// with -include). Calling an empty boost::function makes Boost throw
// boost::bad_function_call through boost::throw_exception; the system treats
// that call as a fatal assert instead ("boost::bad_function_call", then
// abort()), defined in ErrorsSubsystem.cpp. The specialisation must be declared
// before any code instantiates boost::throw_exception for that type, hence
// the forced inclusion. Other Boost exceptions are thrown as usual.

#include <boost/function/function_fwd.hpp>
#include <boost/throw_exception.hpp>

namespace boost
{
    template<>
    BOOST_NORETURN void throw_exception<bad_function_call>(const bad_function_call& e);
}
