// Platform::FormatTypeidName and MakeEnumTypeid: readable names of real
// types (the inputs come from this compiler's typeid, never typed in),
// malformed names that must neither throw nor read past the text, and the
// scope-to-name encoding checked against the compiler's own mangling.

#include "Platform/PlatformTypeName.h"

#include <gtest/gtest.h>

#include <boost/function.hpp>

#include <string>
#include <typeinfo>
#include <vector>

struct TypeNameGlobalRecord {};

namespace TypeNameOuter
{
    struct Record {};

    namespace Inner
    {
        class Nested {};
    }
}

namespace
{
    struct NameCase
    {
        const char* label;
        std::string input;
        std::string expected;
    };

    template<class T>
    std::string NameOf()
    {
        return typeid(T).name();
    }

    void ExpectNames(const std::vector<NameCase>& cases)
    {
        for (const NameCase& c : cases)
        {
            EXPECT_EQ(Platform::FormatTypeidName(c.input.c_str()), c.expected) << c.label << ": " << c.input;
        }
    }
}

TEST(FormatTypeidName, GivesReadableNamesOfRealTypes)
{
    ExpectNames({
        {"int", NameOf<int>(), "int"},
        {"bool", NameOf<bool>(), "bool"},
        {"std::string of this library", NameOf<std::string>(), "std::string"},
        {"std::string of libc++", "NSt3__112basic_stringIcNS_11char_traitsIcEENS_9allocatorIcEEEE", "std::string"},
        {"nested record", NameOf<TypeNameOuter::Record>(), "TypeNameOuter::Record"},
        {"pointer to nested record", NameOf<TypeNameOuter::Record*>(), "TypeNameOuter::Record*"},
        {"two levels of nesting", NameOf<TypeNameOuter::Inner::Nested>(), "TypeNameOuter::Inner::Nested"},
        {"global record", NameOf<TypeNameGlobalRecord>(), "TypeNameGlobalRecord"},
        {"template arguments dropped", NameOf<boost::function<void ()>>(), "boost::function"},
        {"pointer to int loses its mark", NameOf<int*>(), "int"},
        {"pointer to bool loses its mark", NameOf<bool*>(), "bool"},
        {"standard container comes back raw", NameOf<std::vector<int>>(), NameOf<std::vector<int>>()},
        {"empty", "", ""},
    });
}

// Names that no compiler writes: lengths that overflow or run past the end
// take the rest of the text; nothing throws or reads outside the text.
TEST(FormatTypeidName, SurvivesMalformedNames)
{
    ExpectNames({
        {"length beyond the end", "N5abcE", "abc"},
        {"length overflowing 64 bits", "N99999999999999999999999abcE", "abc"},
        {"overflowing length after a component", "N1A99999999999999999999999BcE", "A::Bc"},
        {"zero length", "0abc", "abc"},
        {"digits only", "N123E", ""},
        {"pointer mark alone", "P", ""},
        {"scope markers alone", "NE", ""},
        {"no length at the start", "xyz", "xyz"},
        {"pointer without length", "Pxyz", "xyz"},
        {"trailing text after the last name", "N1A1BIiEE", "A::B"},
    });
    EXPECT_EQ(Platform::FormatTypeidName(nullptr), "");
}

TEST(MakeEnumTypeid, EncodesScopeAndName)
{
    struct Case
    {
        std::string scope;
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"A::Bc", "St", "N1A2Bc2StE"},
        {"::A::Bc", "St", "N1A2Bc2StE"},
        {"A::::Bc::", "St", "N1A2Bc2StE"},
        {"", "X", "N1XE"},
        {"LongScopeName12", "E", "N15LongScopeName121EE"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Platform::MakeEnumTypeid(c.scope, c.name), c.expected) << c.scope << " / " << c.name;
    }
}

// The encoding is the compiler's own for a nested type, so the formatter
// reads it back to the readable name.
TEST(MakeEnumTypeid, MatchesCompilerNameOfNestedType)
{
    const std::string made = Platform::MakeEnumTypeid("TypeNameOuter::Inner", "Nested");
    EXPECT_EQ(made, NameOf<TypeNameOuter::Inner::Nested>());
    EXPECT_EQ(Platform::FormatTypeidName(made.c_str()), "TypeNameOuter::Inner::Nested");
}
