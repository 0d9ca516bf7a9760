#pragma once
// The text of the calling thread's stack trace: at most 32 frames, one line
// per frame, "<frame number> <symbol line>\n", frame 0 being GetStackTrace
// itself. Reports of exceptions, fatal asserts and crash files carry it.
//
// Uses only local state; any thread.

#include <string>

namespace Platform
{
    // The largest number of frames a trace holds.
    constexpr int c_maxStackTraceDepth = 32;

    void GetStackTrace(std::string& out);

    inline std::string GetStackTrace()
    {
        std::string out;
        GetStackTrace(out);
        return out;
    }

    namespace detail
    {
        // The system library's backtrace() and backtrace_symbols(); the array
        // that backtraceSymbols returns is one block the caller frees with free().
        int backtrace(void** frames, int max);
        char** backtraceSymbols(void* const* frames, int count);

        // The readable form of one symbol line: the symbol of a line of the
        // form "<n> <image> <address> <symbol> + <offset>" or else the whole
        // line, demangled when the run-time library can demangle it.
        std::string demangle(const char* line);
    }
}
