#pragma once
// The last-resort exit of code that cannot use the failure reporting (ESS):
// it prints the reason on the standard error stream and aborts at once,
// without exit handlers or exception hooks. Used for impossible values, e.g.
// an enumeration holding a value outside its range. Any thread, no lock.
//
// Utils::CppLocation: the source location type of that exit, the same three
// members as ESS::CppLocation; a plain value whose strings are literals.

#include <boost/current_function.hpp>

#include <string>

namespace Utils
{
    struct CppLocation
    {
        CppLocation(const char* file, const char* function, int line)
            : file(file), function(function), line(line) {}

        // "file:line in function"; empty when the file is null.
        std::string ToString() const;

        const char* file;
        const char* function;
        int line;
    };

    // Writes "AppExit, reason: " and reason to the wide standard error
    // stream, ends the line and aborts.
    [[noreturn]] void AppExit(const std::wstring& reason);

    // The same with the reason text + " @ " + the location's text.
    [[noreturn]] void AppExit(const std::wstring& text, const CppLocation& location);
}

// The location of the code that names it, for Utils::AppExit.
#define UTILS_HERE ::Utils::CppLocation(__FILE__, BOOST_CURRENT_FUNCTION, __LINE__)
