/*
 * Checks a node's name and joins it to the parent's full name once, at construction, so FullName
 * only returns a stored string.
 */
#include "ZevLogV2/ZevLogPathV2.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IntToString.h"

#include <fmt/format.h>

#include <cstdlib>

namespace ZevLogV2
{
    bool Path::IsValidName(const std::string& name)
    {
        if (name.empty()) return false;
        for (const char c : name)
        {
            // As a signed value, a byte from 128 to 255 is negative and fails the same test as the
            // control bytes: 0xC3 becomes -61.
            if (static_cast<signed char>(c) <= 31 || c == '.') return false;
        }
        return true;
    }

    Path::Path(boost::shared_ptr<const Path> parent, const std::string& name)
        : m_parent(std::move(parent)), m_name(name)
    {
        if (!IsValidName(name))
        {
            ESS_HALT(ESS::ToWide(fmt::format("Bad log name '{}' ({})", name,
                                             Utils::DumpToHexString(name.data(), name.size(), 0))));
            std::abort();
        }
        m_fullName = m_parent ? m_parent->FullName() + "." + name : name;
    }
}
