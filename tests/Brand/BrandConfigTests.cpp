// The parts of brand.ini: publishing, feature switches, common values and the
// brands with their fallback to "Brands". A full load needs the
// operating-system placeholder, which only macOS and Windows have: the whole
// configuration is loaded under a Windows description of the system.

#include "Brand/BrandCommon.h"
#include "Brand/BrandConfig.h"
#include "Brand/BrandFeatures.h"
#include "Brand/BrandItems.h"
#include "Brand/BrandPublish.h"
#include "Brand/BrandSections.h"
#include "BrandIniFixture.h"
#include "Platform/OsVersion.h"
#include "Support/DeathTest.h"
#include "Utils/IniFile.h"
#include "Utils/IniFileItem.h"
#include "Utils/IniFileSection.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"

#include <boost/optional/optional_io.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <thread>

namespace
{
    using TestBrand::BrandIni;
    using TestBrand::BrandsSection;
    using TestBrand::c_languages;

    Platform::OsVersionInfo Windows()
    {
        Platform::OsVersionInfo info;
        info.type = Platform::OsVersionInfo::TypeWindows;
        return info;
    }

    Brand::BrandItems LoadBrands(const std::string& text)
    {
        BrandIni ini(text);
        Brand::BrandItems items;
        items.m_defaultLanguages = Brand::BrandLanguages(c_languages);
        items.Load(ini.File());
        return items;
    }

    template<class TFn>
    std::wstring BrandFailure(TFn fn)
    {
        try
        {
            fn();
        }
        catch (const Brand::BrandError& e)
        {
            return e.Msg();
        }
        return L"<loaded>";
    }
}

TEST(BrandPublish, PortIsANumber)
{
    Brand::BrandPublish publish;
    EXPECT_EQ(publish.m_publishToPort, 5080u);
    BrandIni ok("[Publish]\nPublishTo = host\nPublishToPort = 6000\n");
    publish.Load(ok.File());
    EXPECT_EQ(publish.m_publishTo, "host");
    EXPECT_EQ(publish.m_publishToPort, 6000u);

    BrandIni bad("[Publish]\nPublishTo = host\nPublishToPort = 5080x\n");
    EXPECT_THROW(publish.Load(bad.File()), BadLexicalCast);
    BrandIni missing("[Publish]\nPublishTo = host\n");
    EXPECT_THROW(publish.Load(missing.File()), Utils::IniFileSection::ItemNotFound);
    BrandIni none("[Other]\n");
    EXPECT_THROW(publish.Load(none.File()), Utils::IniFile::SectionNotFound);
}

TEST(BrandFeatures, SwitchesAndDefaults)
{
    Brand::BrandFeatures features;
    BrandIni ini("[Features]\nBeta = 1\nGamma = FALSE\nDefaultRingtone = ring\nDefaultVideoProvider = cam\n");
    features.Load(ini.File());
    EXPECT_EQ(features.Get(L"Beta"), boost::optional<bool>(true));
    EXPECT_EQ(features.Get(L"Gamma"), boost::optional<bool>(false));
    EXPECT_EQ(features.Get(L"Delta"), boost::none);
    EXPECT_EQ(features.Get(L"DefaultRingtone"), boost::none);
    EXPECT_EQ(features.DefaultRingtone(), "ring");
    EXPECT_EQ(features.DefaultVideoProvider(), "cam");

    BrandIni bad("[Features]\nBeta = yes\nDefaultRingtone = r\nDefaultVideoProvider = v\n");
    EXPECT_THROW(features.Load(bad.File()), Utils::IniFileItem::ConvertException);
}

TEST(BrandCommon, ValuesWithDefaults)
{
    const auto alias = [](const std::wstring& text) { return text == L"<ProgramAlias>" ? L"X" : text; };
    Brand::BrandCommon common;
    BrandIni ini("[Common]\nAnalyticsId = a\nClientIdWin = id\nClientSecretWin = s\n");
    common.Load(ini.File(), alias);
    EXPECT_EQ(common.m_appPath, L"X");
    EXPECT_EQ(common.m_appDataPath, L"X");
    EXPECT_EQ(common.m_initialCallingCode, "1");
    EXPECT_EQ(common.m_printerDriverName, "Quillon Internet Fax");
    EXPECT_EQ(common.m_clientId, "id");

    const struct
    {
        std::string text;
        std::wstring failure;
    } cases[] = {
        {"[Common]\nClientIdWin = id\nClientSecretWin = s\n", L"AnalyticsId for branding is not set"},
        {"[Common]\nAnalyticsId = a\nClientIdMac = id\nClientSecretWin = s\n", L"!m_clientId.empty()"},
        {"[Common]\nAnalyticsId = a\nClientIdWin = id\n", L"!m_clientSecret.empty()"},
    };
    for (const auto& c : cases)
    {
        BrandIni bad(c.text);
        EXPECT_EQ(BrandFailure([&] { Brand::BrandCommon().Load(bad.File(), alias); }), c.failure) << c.text;
    }
}

TEST(BrandItems, BrandsFromTheirSectionsOrBrands)
{
    const Brand::BrandItems items = LoadBrands(
        BrandsSection("US;UK; UK") + "[UK]\nCountryName = Britain\nBrandId = 44\nURLSupport = uk-sup\n");
    EXPECT_EQ(items.m_names, (std::vector<std::string>{"US", "UK", " UK"}));
    ASSERT_NE(items.m_pCurBrand, nullptr);
    EXPECT_EQ(items.m_pCurBrand->m_name, "US") << "the first listed, not the default";
    EXPECT_EQ(items.GetBrand("UK").m_urlSupport, "uk-sup");
    EXPECT_EQ(items.GetBrand("UK").m_urlUserGuide, "g") << "a key the section lacks comes from Brands";
    EXPECT_EQ(items.GetBrand(" UK").m_countryName, "Nowhere") << "names are not trimmed";
    EXPECT_EQ(items.GetBrandNameByCountry("Britain"), "UK");
    EXPECT_EQ(items.GetBrandNameByCountry("Nowhere"), "US") << "two matches give the default";
    EXPECT_EQ(items.GetBrandByCountry("Nowhere").m_name, "US") << "the last in name order";
    EXPECT_EQ(items.GetBrandNameById(44), "UK");
    EXPECT_EQ(items.GetBrandNameById(7), "");
    EXPECT_EQ(items.GetBrand(1u)->m_name, "US");
    EXPECT_EQ(items.GetUriSchemes(), (std::set<std::wstring>{L"zev"}));
}

TEST(BrandItems, BrokenBrandLists)
{
    const struct
    {
        std::string text;
        std::wstring failure;
    } cases[] = {
        {"[Brands]\nDefaultBrand = \nBrands = US\n", L"!m_defaultBrandName.empty()"},
        {"[Brands]\nDefaultBrand = US\nBrands = ;;\n", L"No brands were specified."},
        {"[Brands]\nDefaultBrand = US\nBrands = US\n[US]\nURIScheme = z\n", L"Brand item not found: SyncLanguages"},
        {BrandsSection("US") + "[US]\nLngList = {\"default\":\"en\",\"languages\":[{\"name\":\"a\",\"code\":\"en\","
                               "\"layout\":\"a\"},{\"name\":\"b\",\"code\":\"fr\",\"layout\":\"b\"},{\"name\":\"c\","
                               "\"code\":\"it\",\"layout\":\"c\"}]}\n",
         L"m_languages.m_languages.size() <= defaultLanguagesSize && "
         L"\"Region langList must be subarray of common langList\""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(BrandFailure([&] { LoadBrands(c.text); }), c.failure) << c.text;
    }
}

TEST(BrandItems, UnknownBrandIsFatal)
{
    TestSupport::ExpectDeath([] { LoadBrands(BrandsSection("US")).GetBrand("XX"); }, SIGTERM,
                             TestSupport::ContainsInOrder({"Brand not found in brands: XX"}));
}

TEST(BrandItems, DefaultBrandThatIsNotListedIsRefused)
{
    const Brand::BrandItems items = LoadBrands(BrandsSection("US", "", "XX"));
    EXPECT_EQ(items.GetBrandNameByCountry("Elsewhere"), "XX");
    EXPECT_EQ(BrandFailure([&] { items.GetBrandByCountry("Elsewhere"); }), L"Brand not found in brands: XX");
    EXPECT_EQ(items.GetBrandByCountry("Nowhere").m_name, "US") << "a listed country needs no default";
}

TEST(BrandConfig, BrandChoiceFollowsIdCountryOrDefault)
{
    const Platform::OsVersionOverride windows(Windows());
    const auto load = [](const std::string& defaultBrand)
    {
        BrandIni ini(TestBrand::FullBrandIni(BrandsSection(
            "US;UK", "[UK]\nCountryName = Britain\nBrandId = 44\nURLSupport = uk-sup\n", defaultBrand)));
        return std::make_unique<Brand::BrandConfig>(Utils::Utf8ToWstring(ini.Path()));
    };
    const auto config = load("UK");
    EXPECT_EQ(config->GetBrand().m_name, "US");
    EXPECT_EQ(config->GetSubstFunc()(L"<ProgramName> <OS>"), L"Acme Phone Windows");
    EXPECT_EQ(config->GetCommon().m_appDataPath, L"Acme Phone");

    config->SetBrandByIdOrCountryName(44L, "");
    EXPECT_EQ(config->GetBrand().m_name, "UK");
    EXPECT_EQ(config->GetSubstFunc()(L"<URLSupport> <BrandId>"), L"uk-sup 44");
    config->SetBrandByIdOrCountryName(boost::none, "Nowhere");
    EXPECT_EQ(config->GetBrand().m_name, "US") << "the one brand of the country";
    config->SetBrandByIdOrCountryName(7L, "Elsewhere");
    EXPECT_EQ(config->GetBrand().m_name, "UK") << "the default brand";

    // A default brand that the file does not list is refused; the choice stays.
    const auto unlisted = load("XX");
    EXPECT_EQ(BrandFailure([&] { unlisted->SetBrandByIdOrCountryName(boost::none, "Elsewhere"); }),
              L"Brand not found in brands: XX");
    EXPECT_EQ(unlisted->GetBrand().m_name, "US");
    EXPECT_EQ(BrandFailure([&] { unlisted->GetBrandByCountry("Elsewhere"); }), L"Brand not found in brands: XX");
}

// A substitution made while another thread changes the brand works on the
// substitutions of one brand, whole: the old ones are never freed under it.
TEST(BrandConfig, SubstitutionWhileTheBrandChangesSeesOneBrand)
{
    const Platform::OsVersionOverride windows(Windows());
    BrandIni ini(TestBrand::FullBrandIni(
        BrandsSection("US;UK", "[UK]\nCountryName = Britain\nBrandId = 44\nURLSupport = uk-sup\n", "UK")));
    Brand::BrandConfig config(Utils::Utf8ToWstring(ini.Path()));
    const Brand::IBrandConfig::SubstFn subst = config.GetSubstFunc();
    const Brand::IBrandConfig::SubstTrFn substTr = config.GetSubstTrFunc();
    const Utils::SubstTrFn untranslated = [](const std::wstring& text) { return text; };
    constexpr int c_rounds = 2000;

    std::thread changer([&] {
        for (int i = 0; i < c_rounds; ++i)
        {
            config.SetBrandByIdOrCountryName(i % 2 == 0 ? boost::optional<long>(44L) : boost::none, "Nowhere");
        }
    });
    int mixed = 0;
    for (int i = 0; i < c_rounds; ++i)
    {
        for (const std::wstring& text : {subst(L"<URLSupport> <BrandId>"),
                                         substTr(L"<URLSupport> <BrandId>", untranslated)})
        {
            if (text != L"sup 1" && text != L"uk-sup 44") ++mixed;
        }
    }
    changer.join();
    EXPECT_EQ(mixed, 0);
}

TEST(BrandConfig, FullLoadNeedsAnOperatingSystemPlaceholder)
{
    BrandIni ini("[Subst]\nProgramName = Phone\n" + BrandsSection("US"));
    try
    {
        Brand::BrandConfig config(Utils::Utf8ToWstring(ini.Path()));
        ADD_FAILURE() << "loaded";
    }
    catch (const ESS::Exception& e)
    {
        EXPECT_EQ(e.Msg(), L"Unknown OS type.");
    }
    TestSupport::ExpectDeath([] { Brand::BrandConfig config(L""); }, SIGTERM,
                             TestSupport::ContainsInOrder({"!brandIniPath.empty()"}));
}
