#pragma once
// Platform::PlatformShared: the platform code that every operating system
// shares: the exit path's report on the console, and the console form of wide
// texts. Stateless apart from the exit path's once-per-process flag; the exit
// path runs on the failing thread under the ESS mutex.

#include "Platform/PlatformExit.h"

#include <string>

namespace Platform
{
    class PlatformShared
    {
    public:
        // The exit path; see Platform::ExitWithMessage.
        [[noreturn]] static void ExitWithMessage(const std::wstring& text, const std::wstring& brief,
                                                 const SysExceptionInfoBase* sysInfo);

        // Each character's low 8 bits as one byte: the console copy of a
        // report (characters above 255 come out garbled).
        static std::string ToString(const std::wstring& text);
    };
}
