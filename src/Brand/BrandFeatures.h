#pragma once
// Brand::BrandFeatures: the feature switches of a brand ("Features" of
// brand.ini) and its default ringtone and video provider. A plain value.

#include <boost/optional.hpp>

#include <map>
#include <string>

namespace Utils
{
    class QtIniFile;
    class IniFileSection;
}

namespace Brand
{
    class BrandFeatures
    {
    public:
        // Every item of the required section but the two defaults is a
        // switch read as a truth value (a bad one raises the INI reader's
        // conversion error); "DefaultRingtone" and "DefaultVideoProvider"
        // are required.
        void Load(Utils::QtIniFile& file);

        // The switch, or none for a name that is no feature.
        boost::optional<bool> Get(const std::wstring& name) const;

        const std::string& DefaultRingtone() const { return m_defaultRingtone; }
        const std::string& DefaultVideoProvider() const { return m_defaultVideoProvider; }

    private:
        void LoadFeatureToMap(const Utils::IniFileSection& section, const std::string& name, bool defaultValue);

        std::map<std::wstring, bool> m_features;
        std::string m_defaultRingtone;
        std::string m_defaultVideoProvider;
    };
}
