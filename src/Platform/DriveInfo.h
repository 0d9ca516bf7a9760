#pragma once
// Platform::DriveInfo: a drive's description (name, kind, sizes) and its
// text. Nothing on this platform makes one.
//
// A plain value; any thread.

#include <cstdint>
#include <string>

namespace Platform
{
    struct DriveInfo
    {
        enum Type
        {
            Removable = 1,
            Fixed = 2,
            Remote = 4,
            CdRom = 8,
            Ram = 16,
        };

        std::wstring name;
        Type type = Fixed;
        std::uint64_t totalSpace = 0;
        std::uint64_t freeSpace = 0;
        std::uint64_t availableSpace = 0;

        // "Removable", "Fixed", "Remote", "CD-Rom", "RAM", else "Unknown".
        static std::wstring TypeToString(Type type);

        // "Drive <name> <type>, total space: <size>, free space: <size>,
        // available: <size>", each size with a binary prefix ("1.5G").
        std::wstring ToString() const;
    };
}
