// Platform::GetStackTrace and the per-line demangling: the trace's shape
// (numbered lines, each ending in a line end, at most 32 of them) and the
// rules that pick and demangle the symbol of a line.

#include "Platform/PlatformStackTrace.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
    // Keeps only text that a '\n' closes: "0 a\n1 b\n" gives {"0 a", "1 b"}. Text after the last
    // '\n' is not returned but fails the check at the end. An empty trace gives no lines and
    // passes here, so callers must reject it themselves.
    std::vector<std::string> Lines(const std::string& trace)
    {
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (std::size_t end = trace.find('\n'); end != std::string::npos; end = trace.find('\n', from))
        {
            lines.push_back(trace.substr(from, end - from));
            from = end + 1;
        }
        EXPECT_EQ(from, trace.size()) << "text after the last line end";
        return lines;
    }

    // A failed ASSERT_FALSE returns from this helper only; the calling test goes on with its own
    // checks.
    void ExpectNumberedLines(const std::string& trace)
    {
        const std::vector<std::string> lines = Lines(trace);
        ASSERT_FALSE(lines.empty());
        EXPECT_LE(lines.size(), std::size_t(Platform::c_maxStackTraceDepth));
        for (std::size_t i = 0; i < lines.size(); ++i)
        {
            const std::string prefix = std::to_string(i) + " ";
            EXPECT_EQ(lines[i].substr(0, prefix.size()), prefix) << lines[i];
            EXPECT_GT(lines[i].size(), prefix.size()) << "no symbol text: " << lines[i];
        }
    }

    // Recurses depth times, then takes a trace. noinline keeps every level
    // a frame of its own.
    __attribute__((noinline)) std::string TraceAtDepth(int depth)
    {
        if (depth == 0)
        {
            return Platform::GetStackTrace();
        }
        // Keeping the result in a local and putting the barrier after the call leaves work to do
        // once the inner call returns. As a plain tail call the recursion could become a loop, and
        // the stack would stay too shallow for the depth test.
        std::string trace = TraceAtDepth(depth - 1);
        asm volatile("" ::: "memory");
        return trace;
    }
}

TEST(StackTrace, LinesAreNumberedFromZeroAndEnded)
{
    // The old text shows that the call replaces the string's content and does not append to it.
    std::string out = "previous content";
    Platform::GetStackTrace(out);
    ExpectNumberedLines(out);
    EXPECT_EQ(out.find("previous content"), std::string::npos);
}

TEST(StackTrace, DeepStackIsCutAt32Frames)
{
    // With a limit of 32 this asks for depth 96, so the recursion alone exceeds the limit, however
    // few frames the test runner adds.
    const std::string trace = TraceAtDepth(3 * Platform::c_maxStackTraceDepth);
    ExpectNumberedLines(trace);
    // The helper above checks only the upper bound; this proves that the trace is filled right up
    // to it.
    EXPECT_EQ(Lines(trace).size(), std::size_t(Platform::c_maxStackTraceDepth));
}

TEST(StackTrace, DemanglesTheSymbolOfALine)
{
    struct Case
    {
        const char* label;
        const char* line;
        const char* expected;
    };
    // Numbered lines give the symbol alone, without module, address and offset; lines of other
    // shapes come back whole unless they are a valid mangled name. In "_ZN5Utils9" the 9 announces
    // nine characters that never follow, so it cannot be demangled.
    const std::vector<Case> cases = {
        {"numbered line with a mangled symbol",
         "3   libzev.so   0x00007f1234 _ZN5Utils9ByteArray5ClearEv + 42", "Utils::ByteArray::Clear()"},
        {"numbered line with a plain symbol",
         "0   prog   0x1000 main + 7", "main"},
        {"bare mangled name", "_ZN5Utils9ByteArray5ClearEv", "Utils::ByteArray::Clear()"},
        {"system library line stays as it is",
         "/usr/lib/libzev.so(_ZN5Utils9ByteArray5ClearEv+0x2a) [0x7f1234]",
         "/usr/lib/libzev.so(_ZN5Utils9ByteArray5ClearEv+0x2a) [0x7f1234]"},
        {"hidden symbol line stays as it is", "./prog(+0x1234) [0x5555]", "./prog(+0x1234) [0x5555]"},
        {"undemanglable symbol stays as captured", "1 prog 0x10 not_mangled + 3", "not_mangled"},
        {"broken mangling stays as it is", "_ZN5Utils9", "_ZN5Utils9"},
        {"empty line", "", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Platform::detail::demangle(c.line), c.expected) << c.label;
    }
}

// The wrappers pass the system library's answer through.
TEST(StackTrace, BacktraceWrappersListTheCallingFrames)
{
    void* frames[Platform::c_maxStackTraceDepth] = {};
    const int count = Platform::detail::backtrace(frames, Platform::c_maxStackTraceDepth);
    ASSERT_GT(count, 0);
    char** symbols = Platform::detail::backtraceSymbols(frames, count);
    ASSERT_NE(symbols, nullptr);
    for (int i = 0; i < count; ++i)
    {
        EXPECT_NE(symbols[i], nullptr);
    }
    // The system's backtrace_symbols returns one allocated block that also holds the strings, so
    // the array is freed once and its entries never.
    free(symbols);
}
