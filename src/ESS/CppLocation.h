#pragma once
// ESS::CppLocation: the source location that every assertion, exception and
// trace point carries. A plain value; the strings it points to are literals
// that outlive every copy, so it never copies or frees them. Any thread.

#include <boost/current_function.hpp>
#include <string>

namespace ESS
{
    struct CppLocation
    {
        CppLocation(const char* file, const char* function, int line)
            : file(file), function(function), line(line) {}

        // "file:line in function"; empty when the file is null.
        std::string ToString() const;
        std::wstring ToStringW() const;

        const char* file;
        const char* function;
        int line;
    };
}

// The location of the code that names it.
#define ESS_HERE ::ESS::CppLocation(__FILE__, BOOST_CURRENT_FUNCTION, __LINE__)
