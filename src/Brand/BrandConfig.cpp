/*
 * Loads the brand file once, in the constructor, and then answers questions about brands, external
 * applications and text substitution. Substitution has two layers: m_baseSubst, filled from the
 * file, and m_subst, a copy of it extended with the current brand's URLs and id.
 * SetBrandByIdOrCountryName changes the current brand and rebuilds m_subst under m_lock, so
 * Substitute works with either the old set or the new one.
 */
#include "Brand/BrandConfig.h"

#include "Brand/BrandSections.h"
#include "ESS/ErrorsSubsystem.h"
#include "Json/Reader.h"
#include "Platform/OsVersion.h"
#include "Utils/DebugLogFile.h"
#include "Utils/IniFileConfig.h"
#include "Utils/JsonNode.h"
#include "Utils/LockGuard.h"
#include "Utils/QtIniFile.h"
#include "Utils/StringUtils.h"

namespace
{
    // LoadValues makes an entry in m_externalApps for each of these names, even when the file has
    // no such section.
    const char* const c_externalAppSections[] = {"Kestro", "Mevlo", "Tandry", "Orvane"};

    std::wstring Member(const Utils::JsonNode& app, const wchar_t* name)
    {
        // A missing key gives an empty string, so it does not fail the load.
        const auto node = app.FindNode(name);
        return node ? node->AsString() : std::wstring();
    }

    // One application of a section's "Data", with the keys of the running
    // system; any other system than macOS and Windows fails the load.
    Brand::BrandExternalApp ReadExternalApp(const Utils::JsonNode& app, const std::string& section)
    {
        Brand::BrandExternalApp entry;
        entry.m_section = section;
        entry.m_openUrl = Member(app, L"OpenURL");
        entry.m_clientId = Utils::WstringToUtf8(Member(app, L"ClientId"));
        if (Platform::OsVersion::IsOSX())
        {
            entry.m_url = Member(app, L"URLMac");
            entry.m_appPath = Member(app, L"MacAppName");
        }
        else if (Platform::OsVersion::IsOSWin())
        {
            entry.m_url = Member(app, L"URLWin");
            entry.m_appPath = Member(app, L"WinAppPath");
            entry.m_appPathSecondary = Member(app, L"WinAppPathSecondary");
        }
        else
        {
            // Reached only when a section lists an application: LoadExternalApp returns earlier
            // for absent or empty data.
            Brand::BrandCheck(false, L"Unknown OS type.");
        }
        return entry;
    }
}

namespace Brand
{
    // Both substitution objects exist before the load starts, because LoadValues fills m_baseSubst
    // through its pointer.
    BrandConfig::BrandConfig(const std::wstring& brandIniPath)
        : m_baseSubst(std::make_unique<BrandSubst>()), m_subst(std::make_unique<BrandSubst>())
    {
        ESS_ASSERT(!brandIniPath.empty());
        LoadValues(brandIniPath);
    }

    void BrandConfig::LoadValues(const std::wstring& path)
    {
        Utils::IniFileConfig settings;
        settings.m_allowSections = true;
        Utils::QtIniFile file;
        file.LoadFile(QString::fromStdWString(path), "Windows-1251", settings);
        Utils::DebugLogFile::Write(L"Brand path: " + path, true);

        // Loaded first: the function given to m_common.Load below works on it, and LoadBrands
        // copies it into m_subst.
        m_baseSubst->Load(file);
        m_publish.Load(file);
        m_features.Load(file);
        for (const char* section : c_externalAppSections) m_externalApps[section] = LoadExternalApp(file, section);
        m_common.Load(file, [this](const std::wstring& text) { return m_baseSubst->Process(text, {}); });
        LoadDefaultLanguges(file);
        LoadBrands(file);
        LoadFeedbackUris(file);
        LoadPelorinGuideUris(file);
    }

    void BrandConfig::LoadFeedbackUris(Utils::QtIniFile& file)
    {
        m_feedbackUris = Utils::Utf8ToWstring(RequiredSection(file, "Brands").GetItemValue("FeedbackUri", nullptr));
    }

    void BrandConfig::LoadPelorinGuideUris(Utils::QtIniFile& file)
    {
        m_guideUris = Utils::Utf8ToWstring(RequiredSection(file, "Brands").GetItemValue("PelorinGuideLink", nullptr));
    }

    BrandConfig::ExternalAppData BrandConfig::LoadExternalApp(Utils::QtIniFile& file, const std::string& section)
    {
        ExternalAppData apps;
        // An absent section, an absent "Data" and an empty value all mean no applications, not an
        // error.
        const Utils::IniFileSection* pSection = file.SectionByName(section);
        const Utils::IniFileItem* data = pSection != nullptr ? pSection->FindItem("Data") : nullptr;
        if (data == nullptr || data->m_value.empty()) return apps;

        // Every child of the root is one application: the members of an
        // object by their names, the elements of an array by the names the
        // node gives them. The node reports malformed text; an object's
        // members are walked on its value.
        const std::wstring text = Utils::Utf8ToWstring(data->m_value);
        const Utils::JsonNode root(text);
        if (root.IsArray())
        {
            for (std::size_t i = 0; i < root.SubNodesCount(); ++i)
            {
                // If two elements carry the same name, the later one replaces the earlier.
                apps[root[i].Name()] = ReadExternalApp(root[i], section);
            }
            return apps;
        }
        const Json::Value value = Json::Read(text);
        for (const auto& [name, member] : value.GetObject())
        {
            apps[name] = ReadExternalApp(Utils::JsonNode(name, member), section);
        }
        return apps;
    }

    void BrandConfig::LoadDefaultLanguges(Utils::QtIniFile& file)
    {
        m_brandItems.m_defaultLanguages =
            BrandLanguages(RequiredSection(file, "Brands").GetItemValue("LngList", nullptr));
    }

    void BrandConfig::LoadBrands(Utils::QtIniFile& file)
    {
        Utils::LockGuard lock(m_lock);
        m_brandItems.Load(file);
        UpdateSubstBrand();
    }

    // Starts again from m_baseSubst, so no URL of the previous brand remains; without a current
    // brand, m_subst is just that copy. LoadBrands and SetBrandByIdOrCountryName call it with
    // m_lock already held, so the lock must let one thread take it twice.
    void BrandConfig::UpdateSubstBrand()
    {
        Utils::LockGuard lock(m_lock);
        m_subst = std::make_unique<BrandSubst>(*m_baseSubst);
        if (m_brandItems.m_pCurBrand == nullptr) return;

        for (const auto& [key, url] : m_brandItems.m_pCurBrand->URLs()) m_subst->AddSubst(key, url, false);
        m_subst->AddSubst(std::string("BrandId"), std::to_string(m_brandItems.m_pCurBrand->m_brandId), false);
    }

    // The function captures this, so it must not outlive the object; it reads m_subst at each
    // call, so one handed out earlier follows later brand changes.
    IBrandConfig::SubstFn BrandConfig::GetSubstFunc() const
    {
        return [this](const std::wstring& text) { return Substitute(text, {}); };
    }

    IBrandConfig::SubstTrFn BrandConfig::GetSubstTrFunc() const
    {
        return [this](const std::wstring& text, const Utils::SubstTrFn& tr) { return Substitute(text, tr); };
    }

    std::wstring BrandConfig::Substitute(const std::wstring& text, const Utils::SubstTrFn& tr) const
    {
        // A brand change replaces m_subst under the lock: it is read under it.
        Utils::LockGuard lock(m_lock);
        return m_subst->Process(m_lock, text, tr);
    }

    const BrandItem& BrandConfig::GetBrand() const
    {
        // A brand must be set first, or the assert below fails; BrandIsSet tells beforehand.
        Utils::LockGuard lock(m_lock);
        ESS_ASSERT(m_brandItems.m_pCurBrand != 0 && "Current brand is not set.");
        return *m_brandItems.m_pCurBrand;
    }

    const BrandItem& BrandConfig::GetBrand(const std::string& name) const
    {
        Utils::LockGuard lock(m_lock);
        return m_brandItems.GetBrand(name);
    }

    const BrandItem& BrandConfig::GetBrandByCountry(const std::string& country) const
    {
        Utils::LockGuard lock(m_lock);
        return m_brandItems.GetBrandByCountry(country);
    }

    const BrandLanguages& BrandConfig::GetLanguages() const
    {
        // Until a brand is set, the languages from "LngList" in the section "Brands" are used.
        return BrandIsSet() ? m_brandItems.m_pCurBrand->m_languages : m_brandItems.m_defaultLanguages;
    }

    bool BrandConfig::BrandIsSet() const
    {
        Utils::LockGuard lock(m_lock);
        return m_brandItems.m_pCurBrand != nullptr;
    }

    std::vector<std::string> BrandConfig::GetBrandNames() const
    {
        Utils::LockGuard lock(m_lock);
        return m_brandItems.m_names;
    }

    void BrandConfig::SetBrandByIdOrCountryName(const boost::optional<long>& id, const std::string& country)
    {
        Utils::LockGuard lock(m_lock);
        // The id goes first; the country decides when no id is given or when the id yields an
        // empty name.
        std::string name = id ? m_brandItems.GetBrandNameById(*id) : std::string();
        if (name.empty()) name = m_brandItems.GetBrandNameByCountry(country);
        // Checked before SetBrand, so that a name refused by an exception leaves the current brand
        // and m_subst unchanged.
        m_brandItems.CheckListed(name);
        m_brandItems.SetBrand(name);
        UpdateSubstBrand();
    }

    const std::map<std::wstring, std::wstring>& BrandConfig::SubstitutionStrings() const
    {
        // The map belongs to the present m_subst object, so the returned reference is valid only
        // until the next brand change.
        ESS_ASSERT(m_subst != 0);
        return m_subst->SubstitutionStrings();
    }

    const BrandConfig::ExternalAppData& BrandConfig::ExternalApps(const std::string& section) const
    {
        // at() throws std::out_of_range for a section not in c_externalAppSections; a listed one
        // without data gives an empty map.
        return m_externalApps.at(section);
    }
}
