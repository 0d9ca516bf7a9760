/*
 * Collects the calling thread's return addresses, turns them into symbol lines and writes them out
 * numbered, one per line. GetStackTrace drives the work through the detail functions, and each
 * line passes through demangle on its own. Memory from the C library is held by FreeDeleter, so it
 * is released on every way out.
 */
#include "Platform/PlatformStackTrace.h"

#include <QRegularExpression>
#include <QString>

#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <memory>
#include <sstream>

namespace
{
    // A frame number, an image name, an address, the symbol, " + " and an
    // offset; the first capture is the symbol.
    constexpr char c_backtraceLine[] = R"(^\d+.+\w+\s+\w+\s(.+)\s+\+\s+\d+$)";

    struct FreeDeleter
    {
        void operator()(void* p) const { std::free(p); }
    };

    // One compiled expression per thread: matching never shares a compiled
    // pattern between threads.
    const QRegularExpression& BacktraceLineExpression()
    {
        thread_local const QRegularExpression expression(QString::fromLatin1(c_backtraceLine));
        return expression;
    }
}

namespace Platform
{
    namespace detail
    {
        int backtrace(void** frames, int max)
        {
            return ::backtrace(frames, max);
        }

        char** backtraceSymbols(void* const* frames, int count)
        {
            return ::backtrace_symbols(frames, count);
        }

        std::string demangle(const char* line)
        {
            std::string candidate = line;
            const QRegularExpressionMatch match =
                BacktraceLineExpression().match(QString::fromLocal8Bit(line));
            // For example, "3 app 0x10 _Z3foov + 20" captures "_Z3foov"; a line that does not
            // start with a digit stays whole.
            if (match.hasMatch())
            {
                candidate = match.captured(1).toLocal8Bit().toStdString();
            }

            int status = -1;
            std::unique_ptr<char, FreeDeleter> demangled(
                abi::__cxa_demangle(candidate.c_str(), nullptr, nullptr, &status));
            // Status 0 means success; a plain C name fails here and is returned as it was.
            if (status == 0 && demangled)
            {
                return demangled.get();
            }
            return candidate;
        }
    }

    void GetStackTrace(std::string& out)
    {
        // Cleared first, so that both early returns leave an empty text rather than the caller's
        // old one.
        out.clear();

        void* frames[c_maxStackTraceDepth];
        const int count = detail::backtrace(frames, c_maxStackTraceDepth);
        if (count <= 0)
        {
            return;
        }
        // The strings lie in the same block as the pointer array, so one free releases them all
        // and none may be freed singly.
        std::unique_ptr<char*, FreeDeleter> lines(detail::backtraceSymbols(frames, count));
        if (!lines)
        {
            return;
        }

        std::ostringstream stream;
        for (int i = 0; i < count; ++i)
        {
            stream << i << " " << detail::demangle(lines.get()[i]) << "\n";
        }
        out = stream.str();
    }
}
