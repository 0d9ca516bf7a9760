// The parts of brand.ini: publishing, feature switches, common values and the
// brands with their fallback to "Brands"; the whole configuration with its
// brand choice, its getters, the external applications of each system and
// the early log's line naming the file. A full load needs the
// operating-system placeholder, which only macOS and Windows have: the whole
// configuration is loaded under a Windows (or macOS) description of the
// system.

#include "Brand/BrandCommon.h"
#include "Brand/BrandConfig.h"
#include "Brand/BrandFeatures.h"
#include "Brand/BrandItems.h"
#include "Brand/BrandPublish.h"
#include "Brand/BrandSections.h"
#include "BrandIniFixture.h"
#include "Platform/OsVersion.h"
#include "Support/DeathTest.h"
#include "Support/OwnProcess.h"
#include "Utils/DebugLogFile.h"
#include "Utils/IniFile.h"
#include "Utils/IniFileItem.h"
#include "Utils/IniFileSection.h"
#include "Utils/JsonNode.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"

#include <boost/optional/optional_io.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
    using TestBrand::BrandIni;
    using TestBrand::BrandsSection;
    using TestBrand::c_languages;

    // Sets nothing but the type; the other fields of the description keep their own defaults. The
    // result takes effect once it is handed to an OsVersionOverride.
    Platform::OsVersionInfo System(int type)
    {
        Platform::OsVersionInfo info;
        info.type = type;
        return info;
    }

    Platform::OsVersionInfo Windows()
    {
        return System(Platform::OsVersionInfo::TypeWindows);
    }

    // The whole configuration of a brand.ini made of FullBrandIni around
    // brandsSection; the file is gone once it is loaded.
    std::unique_ptr<Brand::BrandConfig> LoadConfig(const std::string& brandsSection)
    {
        // The ini object owns the folder of the file and ends on return, so the BrandConfig must
        // take in all it needs while it is constructed; nothing a test asks later can go back to
        // the file.
        BrandIni ini(TestBrand::FullBrandIni(brandsSection));
        return std::make_unique<Brand::BrandConfig>(Utils::Utf8ToWstring(ini.Path()));
    }

    // The text with its first `from` replaced by `to`.
    std::string Replaced(std::string text, const std::string& from, const std::string& to)
    {
        // If the text lacks the part to replace, find gives npos and replace throws
        // std::out_of_range. A key renamed in the fixture therefore breaks the test instead of
        // leaving the text silently unchanged.
        return text.replace(text.find(from), from.size(), to);
    }

    // Loads the brand list alone, without the rest of the configuration, so its callers need no
    // description of the system. The default languages have to be set before Load, because the
    // size of a brand's own list is checked against theirs.
    Brand::BrandItems LoadBrands(const std::string& text)
    {
        BrandIni ini(text);
        Brand::BrandItems items;
        items.m_defaultLanguages = Brand::BrandLanguages(c_languages);
        items.Load(ini.File());
        return items;
    }

    // Gives the message of the BrandError that fn throws. A call that succeeds gives a text that
    // matches no expected message, so the comparison fails and shows it; an exception of another
    // type passes through and fails the test.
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

// The port has a default before any load, but a load does not fall back to it: a section without
// PublishToPort throws, as does a missing section.
TEST(BrandPublish, PortIsANumber)
{
    Brand::BrandPublish publish;
    EXPECT_EQ(publish.m_publishToPort, 5080u);
    BrandIni ok("[Publish]\nPublishTo = host\nPublishToPort = 6000\n");
    publish.Load(ok.File());
    EXPECT_EQ(publish.m_publishTo, "host");
    EXPECT_EQ(publish.m_publishToPort, 6000u);

    // The whole value has to be a number: 5080x is refused, not read as 5080.
    BrandIni bad("[Publish]\nPublishTo = host\nPublishToPort = 5080x\n");
    EXPECT_THROW(publish.Load(bad.File()), BadLexicalCast);
    BrandIni missing("[Publish]\nPublishTo = host\n");
    EXPECT_THROW(publish.Load(missing.File()), Utils::IniFileSection::ItemNotFound);
    BrandIni none("[Other]\n");
    EXPECT_THROW(publish.Load(none.File()), Utils::IniFile::SectionNotFound);
}

// Get answers for switches only. The two text values of the same section have getters of their
// own, and asking Get for DefaultRingtone gives none, just as for a key that is absent.
TEST(BrandFeatures, SwitchesAndDefaults)
{
    Brand::BrandFeatures features;
    // A switch may be written as a digit or as a word in capitals: 1 reads as true, FALSE as
    // false.
    BrandIni ini("[Features]\nBeta = 1\nGamma = FALSE\nDefaultRingtone = ring\nDefaultVideoProvider = cam\n");
    features.Load(ini.File());
    EXPECT_EQ(features.Get(L"Beta"), boost::optional<bool>(true));
    EXPECT_EQ(features.Get(L"Gamma"), boost::optional<bool>(false));
    // An absent switch is none and not false, so a caller can tell "not set" from "switched off".
    EXPECT_EQ(features.Get(L"Delta"), boost::none);
    EXPECT_EQ(features.Get(L"DefaultRingtone"), boost::none);
    EXPECT_EQ(features.DefaultRingtone(), "ring");
    EXPECT_EQ(features.DefaultVideoProvider(), "cam");

    // The two text values are present here, which leaves the word "yes" as the one cause of the
    // failure.
    BrandIni bad("[Features]\nBeta = yes\nDefaultRingtone = r\nDefaultVideoProvider = v\n");
    EXPECT_THROW(features.Load(bad.File()), Utils::IniFileItem::ConvertException);
}

TEST(BrandCommon, ValuesWithDefaults)
{
    // Stands in for the substitution function of the whole configuration. It changes a text that
    // is exactly the program alias placeholder, so an X in a result shows that a default went
    // through the function.
    const auto alias = [](const std::wstring& text) { return text == L"<ProgramAlias>" ? L"X" : text; };
    Brand::BrandCommon common;
    // Neither path is given, so both come from the default "<ProgramAlias>", which the function
    // above turns into X.
    BrandIni ini("[Common]\nAnalyticsId = a\nClientIdWin = id\nClientSecretWin = s\n");
    common.Load(ini.File(), alias);
    EXPECT_EQ(common.m_appPath, L"X");
    EXPECT_EQ(common.m_appDataPath, L"X");
    EXPECT_EQ(common.m_initialCallingCode, "1");
    EXPECT_EQ(common.m_printerDriverName, "Quillon Internet Fax");
    EXPECT_EQ(common.m_clientId, "id");

    // Each case leaves out one required value. The second does have a client id, but under the
    // macOS key, which is not read here, so the id counts as empty.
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
        // A new BrandCommon for each case, so that no value from an earlier load can hide a
        // missing one.
        EXPECT_EQ(BrandFailure([&] { Brand::BrandCommon().Load(bad.File(), alias); }), c.failure) << c.text;
    }
}

// The list splits at semicolons and keeps spaces, so "US;UK; UK" names three brands. US and " UK"
// have no section and take everything from Brands, including the country Nowhere and the id 1; UK
// overrides three keys and takes the rest from there.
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
    // US and " UK" both have the country Nowhere. With more than one match the name lookup gives
    // DefaultBrand, which is US here.
    EXPECT_EQ(items.GetBrandNameByCountry("Nowhere"), "US") << "two matches give the default";
    // This lookup settles the same tie differently: a space sorts before a letter, so the order is
    // " UK", "UK", "US", and the last match is US.
    EXPECT_EQ(items.GetBrandByCountry("Nowhere").m_name, "US") << "the last in name order";
    EXPECT_EQ(items.GetBrandNameById(44), "UK");
    // An unknown id gives an empty name, whereas an unknown country gives the default brand.
    EXPECT_EQ(items.GetBrandNameById(7), "");
    // The number is a brand id and not a position: the entry at position 1 of the list would be
    // UK.
    EXPECT_EQ(items.GetBrand(1u)->m_name, "US");
    // The schemes form a set, so the one shared by all three brands appears once.
    EXPECT_EQ(items.GetUriSchemes(), (std::set<std::wstring>{L"zev"}));
}

TEST(BrandItems, BrokenBrandLists)
{
    // In order: an empty default name; a list of separators alone, whose empty parts are no
    // brands; a key found neither in the brand's section nor in Brands; and a brand with three
    // languages where the common list has two.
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

// Asking by name for an unlisted brand ends the process with SIGTERM, so callers must pass a name
// they know to be listed. The lookup by country reports the same text as a BrandError that can be
// caught.
TEST(BrandItems, UnknownBrandIsFatal)
{
    TestSupport::ExpectDeath([] { LoadBrands(BrandsSection("US")).GetBrand("XX"); }, SIGTERM,
                             TestSupport::ContainsInOrder({"Brand not found in brands: XX"}));
}

TEST(BrandItems, DefaultBrandThatIsNotListedIsRefused)
{
    // The third argument makes XX the DefaultBrand although the list holds US alone. The load
    // accepts this; the error comes when the default is needed. The lookup of the name returns XX
    // unchecked, while the lookup of the brand itself throws.
    const Brand::BrandItems items = LoadBrands(BrandsSection("US", "", "XX"));
    EXPECT_EQ(items.GetBrandNameByCountry("Elsewhere"), "XX");
    EXPECT_EQ(BrandFailure([&] { items.GetBrandByCountry("Elsewhere"); }), L"Brand not found in brands: XX");
    EXPECT_EQ(items.GetBrandByCountry("Nowhere").m_name, "US") << "a listed country needs no default";
}

TEST(BrandConfig, BrandChoiceFollowsIdCountryOrDefault)
{
    // Made before the load, which needs a known system for the "<OS>" placeholder, and kept until
    // the end of the test.
    const Platform::OsVersionOverride windows(Windows());
    const auto load = [](const std::string& defaultBrand)
    {
        return LoadConfig(
            BrandsSection("US;UK", "[UK]\nCountryName = Britain\nBrandId = 44\nURLSupport = uk-sup\n", defaultBrand));
    };
    // The default is UK but US is listed first: a fresh configuration starts with the first listed
    // brand, and the default counts only when a later choice finds no match.
    const auto config = load("UK");
    EXPECT_EQ(config->GetBrand().m_name, "US");
    EXPECT_EQ(config->GetSubstFunc()(L"<ProgramName> <OS>"), L"Acme Phone Windows");
    EXPECT_EQ(config->GetCommon().m_appDataPath, L"Acme Phone");

    // Id 44 belongs to UK, so the empty country does not matter. A substitution function fetched
    // afterwards gives the support address and id of UK.
    config->SetBrandByIdOrCountryName(44L, "");
    EXPECT_EQ(config->GetBrand().m_name, "UK");
    EXPECT_EQ(config->GetSubstFunc()(L"<URLSupport> <BrandId>"), L"uk-sup 44");
    config->SetBrandByIdOrCountryName(boost::none, "Nowhere");
    EXPECT_EQ(config->GetBrand().m_name, "US") << "the one brand of the country";
    // No brand has id 7 and none has this country, so both steps fail and the default is taken.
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
    // Both functions are fetched once, before the thread starts, and used through all the changes,
    // as a caller that keeps them would do.
    const Brand::IBrandConfig::SubstFn subst = config.GetSubstFunc();
    const Brand::IBrandConfig::SubstTrFn substTr = config.GetSubstTrFunc();
    // Returns each value as it is, so the translating function must give the same two texts as the
    // plain one.
    const Utils::SubstTrFn untranslated = [](const std::wstring& text) { return text; };
    constexpr int c_rounds = 2000;

    std::thread changer([&] {
        for (int i = 0; i < c_rounds; ++i)
        {
            // Even rounds choose UK by its id 44; odd rounds give no id, so the country Nowhere
            // chooses US. The brand thus changes in every round.
            config.SetBrandByIdOrCountryName(i % 2 == 0 ? boost::optional<long>(44L) : boost::none, "Nowhere");
        }
    });
    int mixed = 0;
    for (int i = 0; i < c_rounds; ++i)
    {
        // The two texts come from separate calls, so one may be of US and the other of UK; each is
        // judged alone.
        for (const std::wstring& text : {subst(L"<URLSupport> <BrandId>"),
                                         substTr(L"<URLSupport> <BrandId>", untranslated)})
        {
            // Both placeholders depend on the brand: "sup 1" is US and "uk-sup 44" is UK. A text
            // such as "sup 44" would have taken its parts from two brands.
            if (text != L"sup 1" && text != L"uk-sup 44") ++mixed;
        }
    }
    // The thread uses the local config, so it must end before config does. The count is touched by
    // this thread alone and needs no lock.
    changer.join();
    EXPECT_EQ(mixed, 0);
}

TEST(BrandConfig, FullLoadNeedsAnOperatingSystemPlaceholder)
{
    // Publish, Features and Common are left out: the load stops at the substitutions, before it
    // asks for them. No override is made here, so the system running the test decides.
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
    // An empty path is a caller's error that ends the process, unlike the exception above.
    TestSupport::ExpectDeath([] { Brand::BrandConfig config(L""); }, SIGTERM,
                             TestSupport::ContainsInOrder({"!brandIniPath.empty()"}));
}

// What the loaded configuration answers: the two addresses of "Brands" as
// UTF-8, the brand names in list order with their repeats, the languages of
// the current brand (its own list, or else the default one), and the
// application's model id from the program name's substitution.
TEST(BrandConfig, GettersAnswerFromTheFile)
{
    const Platform::OsVersionOverride windows(Windows());
    const std::string germanOnly = R"({"default":"de","languages":[{"name":"Deutsch","code":"de","layout":"de"}]})";
    // US gets a list with German alone, UK has none of its own, and US is named twice to show that
    // repeats are kept.
    std::string brands = BrandsSection("US;UK;US", "[US]\nLngList = " + germanOnly + "\n[UK]\nBrandId = 44\n");
    // "é" and "ü" as UTF-8 bytes.
    brands = Replaced(brands, "FeedbackUri = fb", "FeedbackUri = fb-\xC3\xA9");
    brands = Replaced(brands, "PelorinGuideLink = guide", "PelorinGuideLink = guide-\xC3\xBC");
    const auto config = LoadConfig(brands);

    // Writes the default code, a colon and then the codes in the order of the map. It asks config
    // anew at each call, so it follows a later change of brand.
    const auto languages = [&config] {
        std::wstring text = config->GetLanguages().m_default + L":";
        for (const auto& [code, language] : config->GetLanguages().m_languages) text += L" " + code;
        return text;
    };
    const auto names = [&config] {
        std::wstring text;
        for (const std::string& name : config->GetBrandNames()) text += Utils::Utf8ToWstring(name) + L";";
        return text;
    };
    const struct
    {
        const char* getter;
        // Kept as functions so that each getter is called in the loop, while US is still the
        // current brand.
        std::function<std::wstring()> answer;
        std::wstring expected;
    } cases[] = {
        {"GetFeedbackUris", [&] { return config->GetFeedbackUris(); }, L"fb-\u00e9"},
        {"GetPelorinGuideUris", [&] { return config->GetPelorinGuideUris(); }, L"guide-\u00fc"},
        {"GetBrandNames", names, L"US;UK;US;"},
        {"GetLanguages", languages, L"de: de"},
        {"GetAppUserModelID", [&] { return config->GetAppUserModelID(); }, L"Acme Phone"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.answer(), c.expected) << c.getter;
    }

    // A brand without a list of its own has the default languages.
    config->SetBrandByIdOrCountryName(44L, "");
    // English comes first in the file, but the map orders by code, so "de" precedes "en".
    EXPECT_EQ(languages(), L"en: de en");
}

// Each member of a section's "Data" is one external application, read with
// the keys of the running system; a section without "Data", or with an empty
// one, has none. A "Data" that is no JSON object or array fails the load.
TEST(BrandConfig, ExternalApplicationsOfTheRunningSystem)
{
    // "é" as UTF-8 bytes, in the JSON text and in the client id that keeps them.
    const std::string zed = R"({"Zed":{"OpenURL":"open-)" "\xC3\xA9" R"(","ClientId":"cid-)" "\xC3\xA9"
                            R"(","URLMac":"um","MacAppName":"Mac App","URLWin":"uw","WinAppPath":"C:/app",)"
                            R"("WinAppPathSecondary":"D:/app"},"Alpha":{}})";
    // Four sections for four shapes of Data: two applications, an empty object, an empty value and
    // no such key. The last three must all give an empty result.
    const std::string sections = "[Kestro]\nData = " + zed + "\n[Mevlo]\nData = {}\n[Tandry]\nData = \n[Orvane]\nOther = 1\n";
    using App = std::tuple<std::string, std::wstring, std::wstring, std::wstring, std::wstring, std::string>;
    // Packs the fields into a tuple, so that one comparison covers them all, in the order of App.
    const auto fields = [](const Brand::BrandExternalApp& app) {
        return App(app.m_section, app.m_appPath, app.m_appPathSecondary, app.m_url, app.m_openUrl, app.m_clientId);
    };
    // The same JSON holds the keys of both systems. Windows takes URLWin and the two WinAppPath
    // keys; macOS takes URLMac and MacAppName and leaves the second path empty. OpenURL and
    // ClientId are shared, the first decoded to wide text, the second kept as bytes.
    const struct
    {
        const char* system;
        int type;
        App zed;
    } systems[] = {
        {"Windows", Platform::OsVersionInfo::TypeWindows,
         App("Kestro", L"C:/app", L"D:/app", L"uw", L"open-\u00e9", "cid-\xC3\xA9")},
        {"macOS", Platform::OsVersionInfo::TypeMacOs,
         App("Kestro", L"Mac App", L"", L"um", L"open-\u00e9", "cid-\xC3\xA9")},
    };
    for (const auto& s : systems)
    {
        SCOPED_TRACE(s.system);
        // Lives for one round, covering both the load and the questions put to it, and ends before
        // the next system is set.
        const Platform::OsVersionOverride system(System(s.type));
        const auto config = LoadConfig(BrandsSection("US") + sections);
        const Brand::BrandConfig::ExternalAppData& kestro = config->ExternalApps("Kestro");
        ASSERT_EQ(kestro.size(), 2u);
        // Applications are ordered by name, so Alpha comes first although the file has it after
        // Zed.
        EXPECT_EQ(kestro.begin()->first, L"Alpha");
        // A member without any keys is still an application, with its section filled in and the
        // other fields empty.
        EXPECT_EQ(fields(kestro.begin()->second), App("Kestro", L"", L"", L"", L"", ""));
        EXPECT_EQ(kestro.rbegin()->first, L"Zed");
        EXPECT_EQ(fields(kestro.rbegin()->second), s.zed);
        for (const char* empty : {"Mevlo", "Tandry", "Orvane"})
        {
            EXPECT_TRUE(config->ExternalApps(empty).empty()) << empty;
        }
    }

    // An array's elements are applications too, named as the JSON reader
    // names them; text that does not parse, or a single value, fails the load.
    const Platform::OsVersionOverride windows(Windows());
    const auto config = LoadConfig(BrandsSection("US") + R"([Kestro]
Data = [{"OpenURL":"o"}]
)");
    ASSERT_EQ(config->ExternalApps("Kestro").size(), 1u);
    EXPECT_EQ(config->ExternalApps("Kestro").begin()->first, L"_ROOT_[0]");
    EXPECT_EQ(config->ExternalApps("Kestro").begin()->second.m_openUrl, L"o");
    for (const std::string data : {R"({"Zed":)", "5"})
    {
        EXPECT_THROW(LoadConfig(BrandsSection("US") + "[Kestro]\nData = " + data + "\n"), Utils::JsonNode::Error)
            << data;
    }
}

// The early log names the file once it has been read; a file that cannot be
// read is reported by the reader alone.
TEST(BrandConfig, EarlyLogNamesTheFileOnceItIsRead)
{
    // The redirect is set through a static call and not taken back, so the test has a process of
    // its own and leaves the log of other tests alone.
    TestSupport::RunInOwnProcess([](TestSupport::ChildChecks& checks) {
        // Shared with the redirect, which outlives this function body: its copy of the pointer
        // keeps the vector valid for lines written later.
        auto lines = std::make_shared<std::vector<std::wstring>>();
        Utils::DebugLogFile::SetRedirect([lines](const std::wstring& line) {
            // The rfind from position 0 is a test for the prefix; other lines of the log are
            // ignored.
            if (line.rfind(L"Brand path: ", 0) == 0) lines->push_back(line);
        });
        const Platform::OsVersionOverride windows(Windows());
        // The folder exists but holds no brand.ini, so the read itself fails.
        const TestUtils::TempFolder dir;
        try
        {
            Brand::BrandConfig missing(Utils::Utf8ToWstring((dir / "brand.ini").string()));
            checks.Expect(false, "a missing file loaded");
        }
        catch (const ESS::Exception&)
        {
        }
        // Checked before the second load, so that the one line expected below can only come from
        // the file that was read.
        checks.ExpectEq(*lines, std::vector<std::wstring>(), "lines for a missing file");

        BrandIni ini(TestBrand::FullBrandIni(BrandsSection("US")));
        const std::wstring path = Utils::Utf8ToWstring(ini.Path());
        const Brand::BrandConfig config(path);
        checks.ExpectEq(*lines, std::vector<std::wstring>{L"Brand path: " + path}, "lines");
    });
}
