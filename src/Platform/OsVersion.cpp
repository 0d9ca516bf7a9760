/*
 * Turns the fields of uname into a description, keeps one copy for the process and lets a test put
 * another in front of it. Each OsVersion copies either the override or the system's description
 * when it is made, so an existing object does not change when an override comes or goes. One mutex
 * guards the override pointer and the copying from it.
 */
#include "Platform/OsVersion.h"

#include "Utils/DelayInit.h"
#include "Utils/StringUtils.h"

#include <mutex>
#include <string_view>

namespace
{
    std::mutex g_overrideMutex;
    const Platform::OsVersionInfo* g_override = nullptr;

    const Platform::OsVersionReader& SystemReader()
    {
        // Built on the first call; the language makes other threads wait until the reader is
        // complete, so uname is read once.
        static const Platform::OsVersionReader reader;
        return reader;
    }

    // The application start-up examines the system once, on its own thread.
    Platform::OsVersion* g_pVer = nullptr;
    Utils::DelayInit g_verInit(g_pVer, 0);
}

namespace Platform
{
    std::wstring CpuArch::ToString() const
    {
        switch (m_value)
        {
        case Amd64: return L"AMD64";
        case Arm: return L"ARM";
        case Arm64: return L"ARM64";
        case Ia64: return L"IA64";
        case I386: return L"i386";
        default: return L"Unknown(" + std::to_wstring(m_value) + L")";
        }
    }

    OsVersionInfo ReadOsVersion(const utsname& name)
    {
        const std::string_view sysname = name.sysname;
        const std::string_view version = name.version;
        const std::string_view nodename = name.nodename;
        const std::string_view machine = name.machine;

        OsVersionInfo info;
        // One match is enough: a host named "ThinClient-07" gives the thin client kind even when
        // sysname is "Linux". The comparisons are case-sensitive.
        const bool thinClient = sysname == "DellThinOS" || version.starts_with("DellThinOS") ||
                                nodename.starts_with("ThinClient");
        info.type = thinClient ? OsVersionInfo::TypeDellThinOs : OsVersionInfo::TypeLinux;
        info.is64Bit = machine == "x86_64" || machine == "amd64";

        // "x86_64" is reported as IA64: the peers that read this number expect it.
        if (machine == "x86_64") info.cpuArch = CpuArch::Ia64;
        else if (machine == "amd64") info.cpuArch = CpuArch::Amd64;
        else if (machine == "x86") info.cpuArch = CpuArch::I386;
        else info.cpuArch = CpuArch::Unknown;

        info.description = Utils::LocaleStringToUnicode(std::string(version));
        info.release = Utils::LocaleStringToUnicode(name.release);
        info.host = Utils::LocaleStringToUnicode(std::string(nodename));
        return info;
    }

    OsVersionReader::OsVersionReader()
    {
        utsname name{};
        if (uname(&name) == 0)
        {
            static_cast<OsVersionInfo&>(*this) = ReadOsVersion(name);
        }
    }

    OsVersion::OsVersion()
    {
        // Fetched before the lock is taken, so a first read of the system does not hold up threads
        // that set or remove an override.
        const OsVersionInfo& system = SystemReader();
        std::lock_guard<std::mutex> lock(g_overrideMutex);
        // The copy is made under the lock, because the override's strings live in an object that
        // its owner may destroy right afterwards.
        static_cast<OsVersionInfo&>(*this) = g_override ? *g_override : system;
    }

    // Each of these four makes a fresh full copy, strings included, so the answer follows an
    // override that is in force at the time of the call.
    bool OsVersion::IsOSWin() { return OsVersion().type == TypeWindows; }
    bool OsVersion::IsOSX() { return OsVersion().type == TypeMacOs; }
    bool OsVersion::IsOSLinux() { return OsVersion().type == TypeLinux; }
    bool OsVersion::IsOSDellThin() { return OsVersion().type == TypeDellThinOs; }

    std::wstring OsVersion::VersionString() const
    {
        return std::to_wstring(majorVersion) + L"." + std::to_wstring(minorVersion);
    }

    OsVersionOverride::OsVersionOverride(const OsVersionInfo& info) : m_info(info)
    {
        std::lock_guard<std::mutex> lock(g_overrideMutex);
        m_previous = g_override;
        // Points into this object, which is why it cannot be copied and must outlive its use as
        // the override.
        g_override = &m_info;
    }

    OsVersionOverride::~OsVersionOverride()
    {
        std::lock_guard<std::mutex> lock(g_overrideMutex);
        // Puts back what was in force on entry: with A and then B made, ending B restores A, and
        // ending A restores null. Ending A first would leave B to restore a pointer to the
        // destroyed A.
        g_override = m_previous;
    }
}
