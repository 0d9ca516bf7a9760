#pragma once
// Two plain log functions for code that runs before (or without) the log
// tree: one line, written as one string to the wide standard error stream.
// Any thread; the stream's own locking is all there is.

#include <string>

namespace VdiCommon
{
    // "ZevSharedUtils " + prefix + ": " + text + "\n".
    void Log(const std::wstring& prefix, const std::wstring& text);

    // Log(prefix, ", err " + error).
    void LogError(const std::wstring& prefix, const std::wstring& error);
}
