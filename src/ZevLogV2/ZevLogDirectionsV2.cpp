/*
 * Keeps an ordered list of formatter and device pairs and describes them for diagnostics. Add lets
 * in only complete directions with a new name, and Info and Remove rely on that.
 */
#include "ZevLogV2/ZevLogDirectionsV2.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTypeName.h"
#include "ZevLogV2/ZevLogStringV2.h"

#include <fmt/xchar.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

namespace ZevLogV2
{
    std::wstring DescribeObject(const char* typeidName, const std::wstring& info)
    {
        const std::string full = Platform::FormatTypeidName(typeidName);
        const std::string::size_type at = full.rfind("::");
        const std::wstring name = StringToWString(at == std::string::npos ? full : full.substr(at + 2));
        return fmt::format(L"{}{}", name, info.empty() ? std::wstring() : fmt::format(L" '{}'", info));
    }

    bool LogDirections::Direction::Valid() const
    {
        return !name.empty() && formatter && device;
    }

    std::wstring LogDirections::Direction::Info() const
    {
        // Both pointers must be set, which Add ensures for listed directions. typeid on these
        // references gives the class of the actual object, not of the interface.
        const IFormatter& f = *formatter;
        const IOutputDevice& d = *device;
        return fmt::format(L"id '{}'; formatter {}; device {}", StringToWString(name),
                           DescribeObject(typeid(f).name(), f.Info()), DescribeObject(typeid(d).name(), d.Info()));
    }

    void LogDirections::Add(const Direction& dir)
    {
        ESS_ASSERT(dir.Valid());
        if (Find(dir.name) != nullptr)
        {
            ESS_HALT(L"Dublicate direction: " + StringToWString(dir.name));
            // Keeps control from reaching push_back with a name already in use.
            std::abort();
        }
        m_list.push_back(dir);
    }

    bool LogDirections::Remove(const std::string& name)
    {
        const auto it = std::find_if(m_list.begin(), m_list.end(), [&](const Direction& d) { return d.name == name; });
        if (it == m_list.end()) return false;
        // Names are unique, so one erase is enough; the others keep their order.
        m_list.erase(it);
        return true;
    }

    void LogDirections::Clear()
    {
        m_list.clear();
    }

    std::wstring LogDirections::Info() const
    {
        std::wstring res;
        for (std::size_t i = 0; i < m_list.size(); ++i)
        {
            // Separates entries only, so an empty list gives an empty text.
            if (i != 0) res += L'\n';
            res += m_list[i].Info();
        }
        return res;
    }

    // The pointer leads into m_list, so a later Add, Remove or Clear can leave it dangling.
    const LogDirections::Direction* LogDirections::Find(const std::string& name) const
    {
        for (const Direction& dir : m_list)
        {
            if (dir.name == name) return &dir;
        }
        return nullptr;
    }
}
