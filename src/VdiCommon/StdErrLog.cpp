/*
 * Joins each message into one string before it reaches the stream and flushes it, with errors
 * taking the same path.
 */
#include "VdiCommon/StdErrLog.h"

#include <iostream>

namespace VdiCommon
{
    void Log(const std::wstring& prefix, const std::wstring& text)
    {
        std::wcerr << (L"ZevSharedUtils " + prefix + L": " + text + L"\n") << std::flush;
    }

    void LogError(const std::wstring& prefix, const std::wstring& error)
    {
        Log(prefix, L", err " + error);
    }
}
