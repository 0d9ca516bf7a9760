#pragma once
// Readable forms of compiler type-information names (typeid(T).name()), as
// they appear in exception reports, result texts, timer owners and the names
// of reflected records and protocol types: "int", "bool", "std::string",
// nested names joined by "::", a trailing "*" for a pointer to a nested name.
//
// Pure functions; any thread.

#include <string>

namespace Platform
{
    // Never throws, whatever the input.
    std::string FormatTypeidName(const char* name);

    // The type-information name of the type `name` nested in `scope`
    // ("A::Bc", "St" gives "N1A2Bc2StE"); empty scope pieces are dropped.
    std::string MakeEnumTypeid(const std::string& scope, const std::string& name);
}
