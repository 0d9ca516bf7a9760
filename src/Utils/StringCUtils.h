#pragma once
// Bounded copy of a NUL-terminated string into a fixed character buffer.
// Free functions without state; any thread may call them.

#include <cstddef>

namespace Utils
{
    // Copies src into dst, a buffer of buffSize characters (buffSize >= 1 is
    // asserted). Only the cells 0 .. buffSize-2 are written; the last cell is
    // never touched. Returns true when the whole text fits (its length is
    // below buffSize-1; the rest up to buffSize-2 is NUL-padded). Otherwise
    // the text is cut to buffSize-2 characters plus a NUL, and the result is
    // false. With buffSize 1 the one cell gets a NUL and the result is false.
    bool CopyStringToBuffer(char* dst, const char* src, std::size_t buffSize);
    bool CopyStringToBuffer(wchar_t* dst, const wchar_t* src, std::size_t buffSize);
}
