#pragma once
// Brand::BrandItem: one brand of brand.ini. Each key is read from the brand's
// own section, or else from "Brands". A plain value, shared by the brand list.

#include "Brand/BrandLanguages.h"

#include <cstdint>
#include <map>
#include <string>

namespace Utils
{
    class QtIniFile;
    class IniFileItem;
}

namespace Brand
{
    class BrandItem
    {
    public:
        // Reads the keys in their fixed order. A key in neither section, or
        // a language list longer than the default list (defaultLanguagesSize)
        // raises BrandError; bad truth values and numbers raise their
        // conversion errors.
        void Load(Utils::QtIniFile& file, const std::string& section, unsigned int defaultLanguagesSize);

        // The item of the brand's section when both exist, else that of
        // "Brands" (SectionNotFound without it); BrandError "Brand item not
        // found: <key>" when neither has it.
        static const Utils::IniFileItem& GetBrandItem(const Utils::QtIniFile& file, const std::string& section,
                                                      const std::string& key);
        static std::string GetBrandItemStr(const Utils::QtIniFile& file, const std::string& section,
                                           const std::string& key);

        // The six address keys and the brand's address for each.
        static std::map<std::string, std::string*> GetURLsMap(BrandItem& item);
        std::map<std::string, std::string> URLs() const;

        std::string m_urlPlatformServer;
        bool m_syncLanguages = true;
        bool m_dataCollectionEnabled = false;
        std::string m_dataCollectionPath;
        std::string m_name;
        std::string m_countryName;
        std::string m_defaultBrand;
        std::string m_urlSupport;
        std::string m_urlForgotPassword;
        std::string m_urlUserGuide;
        std::string m_urlUpdateServer;
        std::string m_urlCtaJsonUpdate;
        std::string m_uriScheme;
        std::int64_t m_brandId = 0;
        std::string m_redirectUri;
        std::string m_serviceWebUserSettings;
        std::string m_serviceWebPhoneSystem;
        BrandLanguages m_languages;
        bool m_hasOldFaxTemplates = false;
        bool m_emergencyAlert = false;
        bool m_zevAppAvailable = false;
    };
}
