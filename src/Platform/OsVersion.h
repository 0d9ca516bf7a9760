#pragma once
// Platform::OsVersion: the description of the operating system the process
// runs on (kind, processor architecture, version texts, host name), read from
// uname once per process and copied by every OsVersion made afterwards.
// On this platform the kind is 3 (Linux) or 4 (a Dell ThinOS thin client).
//
// ReadOsVersion is the pure reading of uname's fields; OsVersionOverride lets
// a test stand in another description for the whole process while it lives.
// OsVersion may be made on any thread at any time.

#include "Platform/PlatformTypes.h"

#include <sys/utsname.h>

#include <string>

namespace Platform
{
    // A processor architecture number with its text.
    class CpuArch
    {
    public:
        enum : int
        {
            Unknown = 0,
            Amd64 = 1,
            Arm = 2,
            Arm64 = 3,
            Ia64 = 4,
            I386 = 5,
        };

        CpuArch(int value = Unknown) : m_value(value) {}
        operator int() const { return m_value; }

        // "AMD64", "ARM", "ARM64", "IA64", "i386", else "Unknown(<n>)".
        std::wstring ToString() const;

    private:
        int m_value;
    };

    struct OsVersionInfo
    {
        // Operating-system kinds.
        enum : int
        {
            TypeWindows = 0,
            TypeMacOs = 1,
            TypeLinux = 3,
            TypeDellThinOs = 4,
        };

        int type = TypeLinux;
        CpuArch cpuArch;
        dword majorVersion = 0;
        dword minorVersion = 0;
        // Two more version numbers that this platform does not fill.
        dword versionExtra1 = 0;
        dword versionExtra2 = 0;
        bool is64Bit = true;
        // The system's full description (the kernel's version text).
        std::wstring description = L"Unsupported version";
        std::wstring release = L"Unk";
        // Two more texts that this platform does not fill.
        std::wstring textExtra1;
        std::wstring textExtra2;
        // The machine's name.
        std::wstring host;
    };

    // The description that uname's fields give.
    OsVersionInfo ReadOsVersion(const utsname& name);

    // Reads the running system; when uname fails the description keeps its
    // initial values.
    class OsVersionReader : public OsVersionInfo
    {
    public:
        OsVersionReader();
    };

    class OsVersion : public OsVersionInfo
    {
    public:
        // A copy of the process-wide description (read on first use).
        OsVersion();

        static bool IsOSWin();
        static bool IsOSX();
        static bool IsOSLinux();
        static bool IsOSDellThin();

        // "<major>.<minor>"; "0.0" on this platform.
        std::wstring VersionString() const;
    };

    // While it lives, every OsVersion made in the process copies `info`
    // instead of the system's description. Scopes nest; one thread creates
    // and destroys them in reverse order.
    class OsVersionOverride
    {
    public:
        explicit OsVersionOverride(const OsVersionInfo& info);
        ~OsVersionOverride();

        OsVersionOverride(const OsVersionOverride&) = delete;
        OsVersionOverride& operator=(const OsVersionOverride&) = delete;

    private:
        const OsVersionInfo* m_previous;
        OsVersionInfo m_info;
    };
}
