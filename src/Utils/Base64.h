#pragma once
// Utils::Base64: the standard padded Base64 coding ("A-Z a-z 0-9 + /", pad
// "=") of bytes that travel in text protocols.
//
// Decoding never fails: it reads alphabet characters up to the end of the
// text, the first "=" or the first character outside the alphabet, and
// ignores everything from there on. Pure functions; any thread.

#include "Utils/ByteArray.h"

#include <string>

namespace Utils
{
    class Base64
    {
    public:
        // Four characters per three bytes; a final group of one or two bytes
        // gives two or three characters and "==" or "=". No bytes give "".
        static std::string Encode(const void* data, unsigned int size);

        // A non-null array of capacity text.size() * 3 / 4 holding the decoded
        // bytes: every four characters give three bytes, a final two or three
        // give one or two, a single leftover character gives nothing.
        static ByteArray Decode(const std::string& text);
    };
}
