#include "Platform/PlatformExit.h"
#include "Platform/PlatformShared.h"

#include <csignal>
#include <cstdlib>

namespace Platform
{
    void ExitWithMessage(const std::wstring& text, const std::wstring& brief, const SysExceptionInfoBase* sysInfo)
    {
        PlatformShared::ExitWithMessage(text, brief, sysInfo);
    }

    void AppAbort(const std::wstring&)
    {
        AppExit();
    }

    void AppExit()
    {
        std::raise(SIGTERM);
        // A host that handles SIGTERM must not see a failed check go on.
        std::abort();
    }
}
