/*
 * Reads one brand by looking each key up first in the brand's own section and then in the shared
 * one. Load goes through two small readers, for text and for truth values, which both end in
 * GetBrandItem, so the fallback is the same for every key. The address keys live in one table of
 * field pointers, which Load writes through and URLs reads through.
 */
#include "Brand/BrandItem.h"

#include "Brand/BrandSections.h"
#include "Utils/LexicalCastV2.h"
#include "Utils/StringUtils.h"

namespace Brand
{
    const Utils::IniFileItem& BrandItem::GetBrandItem(const Utils::QtIniFile& file, const std::string& section,
                                                      const std::string& key)
    {
        // A brand without a section of its own is no error here: every key then comes from
        // "Brands". A section that sets only some keys overrides just those.
        if (const Utils::IniFileSection* own = file.SectionByName(section))
        {
            if (const Utils::IniFileItem* item = own->FindItem(key)) return *item;
        }
        const Utils::IniFileItem* common = RequiredSection(file, "Brands").FindItem(key);
        BrandCheck(common != nullptr, L"Brand item not found: " + Utils::LocaleStringToUnicode(key));
        return *common;
    }

    std::string BrandItem::GetBrandItemStr(const Utils::QtIniFile& file, const std::string& section,
                                           const std::string& key)
    {
        return GetBrandItem(file, section, key).m_value;
    }

    // The pointers lead into item itself, so the map must not outlive it, nor be used for a copy
    // of it.
    std::map<std::string, std::string*> BrandItem::GetURLsMap(BrandItem& item)
    {
        return {
            {"URLCtaJsonUpdate", &item.m_urlCtaJsonUpdate}, {"URLForgotPassword", &item.m_urlForgotPassword},
            {"URLPlatformServer", &item.m_urlPlatformServer}, {"URLSupport", &item.m_urlSupport},
            {"URLUpdateServer", &item.m_urlUpdateServer}, {"URLUserGuide", &item.m_urlUserGuide},
        };
    }

    std::map<std::string, std::string> BrandItem::URLs() const
    {
        std::map<std::string, std::string> urls;
        // The cast is needed because the table takes a changeable item; here the pointers are only
        // read.
        for (const auto& [key, field] : GetURLsMap(const_cast<BrandItem&>(*this))) urls[key] = *field;
        return urls;
    }

    void BrandItem::Load(Utils::QtIniFile& file, const std::string& section, unsigned int defaultLanguagesSize)
    {
        m_name = section;
        const auto str = [&](const char* key) { return GetBrandItemStr(file, section, key); };
        const auto flag = [&](const char* key) { return GetBrandItem(file, section, key).AsBool(); };

        m_uriScheme = str("URIScheme");
        m_syncLanguages = flag("SyncLanguages");
        m_serviceWebUserSettings = str("ServiceWebUserSettings");
        m_serviceWebPhoneSystem = str("ServiceWebPhoneSystem");
        m_hasOldFaxTemplates = flag("HasOldFaxTemplates");
        m_emergencyAlert = flag("EmergencyAlert");
        m_countryName = str("CountryName");
        m_defaultBrand = str("DefaultBrand");
        m_dataCollectionEnabled = flag("DataCollectionEnabled");
        m_dataCollectionPath = str("DataCollectionPath");
        m_languages = BrandLanguages(str("LngList"));
        m_brandId = LexicalCast<std::int64_t>(str("BrandId"));
        m_redirectUri = str("RedirectUri");
        m_zevAppAvailable = flag("ZEVAppAvailable");
        for (const auto& [key, field] : GetURLsMap(*this)) *field = str(key.c_str());

        // The size counts distinct language codes, as the map holds one entry per code. With a
        // default list of 5, a brand with 5 passes and one with 6 raises BrandError. The fields
        // are already filled by then, so an item whose Load failed must be dropped.
        BrandCheck(m_languages.m_languages.size() <= defaultLanguagesSize,
                   L"m_languages.m_languages.size() <= defaultLanguagesSize && "
                   L"\"Region langList must be subarray of common langList\"");
    }
}
