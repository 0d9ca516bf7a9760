/*
 * Renders a drive's record as one line of readable text, with its type as a word and its three
 * sizes scaled in steps of 1024.
 */
#include "Platform/DriveInfo.h"

#include "Utils/QtHelpers.h"

#include <fmt/xchar.h>

namespace
{
    std::wstring SizeText(std::uint64_t size)
    {
        return Utils::PrefixFormat(long(size), 1024, 1, QStringLiteral("%1%2")).toStdWString();
    }
}

namespace Platform
{
    std::wstring DriveInfo::TypeToString(Type type)
    {
        switch (type)
        {
        case Removable: return L"Removable";
        case Fixed: return L"Fixed";
        case Remote: return L"Remote";
        case CdRom: return L"CD-Rom";
        case Ram: return L"RAM";
        }
        // Reached by any value without a case above, so a type added to the enum shows as
        // "Unknown" until it gets its own case.
        return L"Unknown";
    }

    std::wstring DriveInfo::ToString() const
    {
        return fmt::format(L"Drive {} {}, total space: {}, free space: {}, available: {}",
                           name, TypeToString(type), SizeText(totalSpace), SizeText(freeSpace),
                           SizeText(availableSpace));
    }
}
