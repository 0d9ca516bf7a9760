#pragma once
// Facts about this platform that other platforms compute: data alignment,
// the path separator, interrupt and debugger state, heap statistics.
//
// Constant answers; any thread.

#include <cstddef>
#include <string>

namespace Platform
{
    // No extra alignment: n unchanged.
    constexpr std::size_t PlatformDataAlign(std::size_t n) { return n; }

    constexpr char PathSeparator() { return '/'; }

    constexpr bool InsideIrqContext() { return false; }

    constexpr bool DebuggerDetected() { return false; }

    // No heap statistics on this platform: an empty text.
    inline std::string GetHeapState() { return std::string(); }
}
