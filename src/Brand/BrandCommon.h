#pragma once
// Brand::BrandCommon: the values of "Common" in brand.ini that every brand
// shares: the application's folder names, analytics and client credentials.
// A plain value.

#include "Utils/SubstituteStrings.h"

#include <string>

namespace Utils
{
    class QtIniFile;
}

namespace Brand
{
    struct BrandCommon
    {
        // An empty "AppPath" becomes subst("<ProgramAlias>"), an empty
        // "AppDataPath" the application path. An empty AnalyticsId, client
        // id or client secret raises BrandError.
        void Load(Utils::QtIniFile& file, const Utils::SubstTrFn& subst);

        std::wstring m_appPath;
        std::wstring m_appDataPath;
        std::string m_analyticsId;
        std::string m_defaultBrandId;
        std::string m_initialCallingCode;
        std::string m_gAuthData;
        std::string m_printerDriverName;
        std::string m_jabraAppKey;
        std::string m_jabraAppGuid;
        std::string m_clientId;
        std::string m_clientSecret;
    };
}
