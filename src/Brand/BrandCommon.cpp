/*
 * Fills the values shared by the brands from the section "Common" in one pass. Empty paths fall
 * back to other values, while an empty required value stops the load at its BrandCheck, with the
 * fields read before it already set.
 */
#include "Brand/BrandCommon.h"

#include "Brand/BrandSections.h"
#include "Platform/OsVersion.h"
#include "Utils/StringUtils.h"

namespace Brand
{
    void BrandCommon::Load(Utils::QtIniFile& file, const Utils::SubstTrFn& subst)
    {
        const Utils::IniFileSection& section = RequiredSection(file, "Common");
        const auto value = [&section](const char* key, const char* defaultValue)
        {
            return section.GetItemValue(key, defaultValue);
        };

        // The application path must be settled before the data path, which copies it: with both
        // keys empty, both paths become the text that subst returns.
        m_appPath = Utils::LocaleStringToUnicode(value("AppPath", ""));
        if (m_appPath.empty()) m_appPath = subst(L"<ProgramAlias>");
        m_appDataPath = Utils::LocaleStringToUnicode(value("AppDataPath", ""));
        if (m_appDataPath.empty()) m_appDataPath = m_appPath;

        m_analyticsId = value("AnalyticsId", "");
        BrandCheck(!m_analyticsId.empty(), L"AnalyticsId for branding is not set");
        m_defaultBrandId = value("DefaultBrandId", "");
        m_initialCallingCode = value("InitialCallingCode", "1");
        m_gAuthData = value("GAuthData", "");
        m_printerDriverName = value("PrinterDriverName", "Quillon Internet Fax");
        m_jabraAppKey = value("JabraAppKey", "");
        m_jabraAppGuid = value("JabraAppGuid", "");

        // Any system other than macOS, Linux included, reads the keys ending in "Win".
        const bool mac = Platform::OsVersion::IsOSX();
        m_clientId = value(mac ? "ClientIdMac" : "ClientIdWin", "");
        BrandCheck(!m_clientId.empty(), L"!m_clientId.empty()");
        m_clientSecret = value(mac ? "ClientSecretMac" : "ClientSecretWin", "");
        BrandCheck(!m_clientSecret.empty(), L"!m_clientSecret.empty()");
    }
}
