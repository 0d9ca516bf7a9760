#pragma once
// The crash reporter: for the first fatal failure of the process it writes
// one text report, "crash-YYMMDD-HHMMSS[-N].crash" in its report folder, and
// then ends the process itself. It acts as an exit handler at stage 1, after
// the fatal report was printed on the standard error stream. Other parts may
// name files in the report (the logging set-up attaches its log file as
// "log") and add one extra text.
//
// One hook per process, installed once by the start-up (never destroyed).
// Every operation here takes the reporter's own non-recursive lock, except
// IsHookSet; the report is written on the failing thread.

#include "ZevMeta/ZevMetaEnum.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace CrashReporter
{
    // Which operating-system monitor to install (none exists on Linux).
    class WinHookMode : public Utils::ComparableT<WinHookMode>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType { Off = 0, Internal = 1, Procdump = 2 };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"Off", "Internal", "Procdump"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {Off, Internal, Procdump};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 3};
            return g_info;
        }

        ZEV_SMART_ENUM(WinHookMode)
    };

    struct HookParams
    {
        std::uint64_t platformSettings = 0;     // not read on this platform
        boost::filesystem::path reportFolder;   // created with its parents when missing
        bool fullDump = false;
        int crashCount = 0;                     // not read on this platform
        bool disableOsCrashDialog = false;
        WinHookMode mode;
    };

    struct AttachedFile
    {
        boost::filesystem::path path;
        std::string name;
    };

    // Installs the hook; a second installation is fatal ("g_pHook == 0"):
    // check IsHookSet first.
    void InstallHook(const HookParams& params);

    bool IsHookSet();

    // Names the file in the report as the section "attach-<name>"; false and
    // nothing kept without a hook.
    bool AttachFile(const boost::filesystem::path& path, const std::string& name);

    // Replaces the report's extra text; false without a hook.
    bool SetExtraInfo(const std::wstring& text);

    // Replaces the stored crash count; false without a hook.
    bool ResetCrashCount(int count);
}
