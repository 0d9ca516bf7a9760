#pragma once
// The writer of the system's JSON layer: a Json::Value as wide JSON text, in
// one of the layouts that the option bits below choose. The text layout is a
// format at the system's boundary (every message to the local media
// application is written here), so it never depends on the locale: reals use
// "." and 17 significant digits, and the escapes are fixed.
//
// Stateless; any thread.

#include "Json/Value.h"

#include <string>

namespace Json
{
    // Output-option bits; any combination may be given.
    enum WriteOptions : unsigned
    {
        // Line feeds and four spaces of indentation per level; " : " between
        // name and value.
        PrettyPrint = 1,
        // No "\u" escapes; only the seven two-character escapes.
        RawText = 2,
        // Reals with 16 significant digits instead of 17.
        Precision16 = 4,
        // The pretty layout, with arrays of scalars on one line: "[ 1, 2 ]".
        SingleLineArrays = 8,
        // Every character above U+007F as "\u" escapes.
        EscapeNonAscii = 16,
    };

    // Appends the text of value to out.
    void Write(const Value& value, unsigned options, std::wstring& out);

    // Appends the text of an object with these members to out.
    void Write(const Object& members, unsigned options, std::wstring& out);

    std::wstring Write(const Value& value, unsigned options);
}
