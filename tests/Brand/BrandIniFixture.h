#pragma once
// A brand.ini of a given text in a folder of the test, loaded as the
// branding loads it (Windows-1251, sections allowed), and the texts of its
// sections that tests build on.

#include "Utils/IniFileConfig.h"
#include "Utils/QtIniFile.h"
#include "Utils/TempFolder.h"

#include <string>

namespace TestBrand
{
    inline const std::string c_languages =
        R"({"default":"en","languages":[{"name":"English","code":"en","layout":"us"},)"
        R"({"name":"Deutsch","code":"de","layout":"de"}]})";

    // Every brand key in "Brands", so that a brand without a section of its
    // own loads entirely from there.
    inline std::string BrandsSection(const std::string& brands, const std::string& extra = "",
                                     const std::string& defaultBrand = "US")
    {
        return "[Brands]\nDefaultBrand = " + defaultBrand + "\nBrands = " + brands +
               "\nURIScheme = zev\nSyncLanguages = 1\nServiceWebUserSettings = s\nServiceWebPhoneSystem = p\n"
               "HasOldFaxTemplates = 0\nEmergencyAlert = f\nCountryName = Nowhere\n"
               "DataCollectionEnabled = true\nDataCollectionPath = /dc\nLngList = " + c_languages +
               "\nBrandId = 1\nRedirectUri = r\nZEVAppAvailable = 1\nURLCtaJsonUpdate = c\n"
               "URLForgotPassword = f\nURLPlatformServer = ps\nURLSupport = sup\nURLUpdateServer = u\n"
               "URLUserGuide = g\nFeedbackUri = fb\nPelorinGuideLink = guide\n" + extra;
    }

    // A whole brand.ini around a "Brands" section: the company "Acme", the
    // program "Acme Phone", the application folder "Acme Phone" and client
    // credentials for macOS and Windows. It loads only where the
    // operating-system placeholder exists (macOS, Windows).
    inline std::string FullBrandIni(const std::string& brandsSection)
    {
        return "[Subst]\nCompanyName = Acme\nProgramName = <CompanyName> Phone\n"
               "[Publish]\nPublishTo = pub\nPublishToPort = 6000\n"
               "[Features]\nDefaultRingtone = ring\nDefaultVideoProvider = cam\n"
               "[Common]\nAppDataPath = Acme Phone\nAnalyticsId = a\nClientIdWin = id\nClientSecretWin = s\n"
               "ClientIdMac = id\nClientSecretMac = s\n" +
               brandsSection;
    }

    class BrandIni
    {
    public:
        explicit BrandIni(const std::string& text)
        {
            m_path = m_dir.MakeFile("brand.ini", text).string();
            Utils::IniFileConfig config;
            config.m_allowSections = true;
            m_file.LoadFile(QString::fromStdString(m_path), "Windows-1251", config);
        }

        Utils::QtIniFile& File() { return m_file; }
        const std::string& Path() const { return m_path; }

    private:
        TestUtils::TempFolder m_dir;
        std::string m_path;
        Utils::QtIniFile m_file;
    };
}
