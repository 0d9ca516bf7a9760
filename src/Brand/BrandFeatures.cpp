/*
 * Fills a map of on/off switches from one required section and keeps two text defaults of that
 * section apart from it. Load walks the items and hands each switch name to LoadFeatureToMap,
 * which stores the value under a wide-character key that Get looks up later. A second Load
 * overwrites switches by name but keeps those only the earlier one read.
 */
#include "Brand/BrandFeatures.h"

#include "Brand/BrandSections.h"
#include "Utils/StringUtils.h"

namespace
{
    const char* const c_defaultRingtone = "DefaultRingtone";
    const char* const c_defaultVideoProvider = "DefaultVideoProvider";
}

namespace Brand
{
    void BrandFeatures::Load(Utils::QtIniFile& file)
    {
        const Utils::IniFileSection& section = RequiredSection(file, "Features");
        for (std::size_t i = 0; i < section.ItemCount(); ++i)
        {
            const std::string& name = section.Item(i).m_name;
            // These two hold text, so they must not reach the truth value conversion.
            if (name != c_defaultRingtone && name != c_defaultVideoProvider) LoadFeatureToMap(section, name, true);
        }
        m_defaultRingtone = section.GetItemValue(c_defaultRingtone, nullptr);
        m_defaultVideoProvider = section.GetItemValue(c_defaultVideoProvider, nullptr);
    }

    void BrandFeatures::LoadFeatureToMap(const Utils::IniFileSection& section, const std::string& name,
                                         bool defaultValue)
    {
        const Utils::IniFileItem* item = section.FindItem(name);
        m_features[Utils::LocaleStringToUnicode(name)] = item != nullptr ? item->AsBool() : defaultValue;
    }

    boost::optional<bool> BrandFeatures::Get(const std::wstring& name) const
    {
        const auto it = m_features.find(name);
        // None is distinct from false, so a caller can tell an absent switch from one turned off.
        if (it == m_features.end()) return boost::none;
        return it->second;
    }
}
