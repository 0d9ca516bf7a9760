/*
 * Derives a configuration key from a member name.
 */
#include "AppUtils/AppConfigItem.h"

#include "Utils/StringUtils.h"

namespace AppUtils
{
    std::string MakeFieldFileName(const std::string& name)
    {
        const std::string prefix = "m_";
        // The length test keeps out a bare "m_", so a first letter always remains to upper-case.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        {
            return name;
        }
        return Utils::StringUpCase(name.substr(prefix.size(), 1)) + name.substr(prefix.size() + 1);
    }
}
