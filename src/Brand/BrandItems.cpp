/*
 * Owns the loaded brands in a map by name and marks one of them as current with a plain pointer
 * into that map. Load has to run first, and the default languages must be in place before it,
 * because each brand's list is measured against them. Lookups by id or country walk the map in
 * name order, so the direction of the search decides which of several matches is returned.
 */
#include "Brand/BrandItems.h"

#include "Brand/BrandSections.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"
#include "Utils/StringUtilsTempl.h"

namespace Brand
{
    void BrandItems::Load(Utils::QtIniFile& file)
    {
        // Reset before the map is cleared, since it points to a brand the map owns and would
        // otherwise dangle if loading fails.
        m_pCurBrand = nullptr;
        m_brands.clear();
        m_names.clear();

        const Utils::IniFileSection& section = RequiredSection(file, "Brands");
        m_defaultBrandName = section.GetItemValue("DefaultBrand", nullptr);
        BrandCheck(!m_defaultBrandName.empty(), L"!m_defaultBrandName.empty()");
        // Names keep their blanks: "A; B" gives "A" and " B", and the second is looked up with its
        // leading space.
        m_names = Utils::SplitToVec(section.GetItemValue("Brands", nullptr), ";", false);
        BrandCheck(!m_names.empty(), L"No brands were specified.");

        for (const std::string& name : m_names)
        {
            auto brand = boost::make_shared<BrandItem>();
            // An empty default list would make every brand fail here, as a brand's own list has at
            // least one language. A brand that throws is not yet in the map.
            brand->Load(file, name, unsigned(m_defaultLanguages.m_languages.size()));
            m_brands[name] = brand;
        }
        // First in file order, not in the map's name order: for "B;A" this is B.
        Set(m_names.front());
    }

    void BrandItems::Set(const std::string& name)
    {
        const auto it = m_brands.find(name);
        if (it == m_brands.end()) ESS_HALT(Utils::LocaleStringToUnicode("Brand not found in brands: " + name));
        m_pCurBrand = it->second.get();
        ESS_ASSERT(m_pCurBrand != 0);
    }

    const BrandItem& BrandItems::GetDefaultBrand() const
    {
        // Raises an exception for a name that came from the file, before GetBrand would treat it
        // as fatal.
        CheckListed(m_defaultBrandName);
        return GetBrand(m_defaultBrandName);
    }

    void BrandItems::CheckListed(const std::string& name) const
    {
        BrandCheck(m_brands.count(name) != 0, Utils::LocaleStringToUnicode("Brand not found in brands: " + name));
    }

    const BrandItem& BrandItems::GetBrand(const std::string& name) const
    {
        const auto it = m_brands.find(name);
        if (it == m_brands.end()) ESS_HALT(Utils::LocaleStringToUnicode("Brand not found in brands: " + name));
        ESS_ASSERT(it->second.get() != 0);
        return *it->second;
    }

    boost::shared_ptr<const BrandItem> BrandItems::GetBrand(unsigned int id) const
    {
        boost::shared_ptr<const BrandItem> found;
        for (const auto& [name, brand] : m_brands)
        {
            // There is no early exit, so a later match replaces an earlier one. The id is widened
            // to 64 bits, so large unsigned values stay positive.
            if (brand->m_brandId == std::int64_t(id)) found = brand;
        }
        return found;
    }

    const BrandItem& BrandItems::GetBrandByCountry(const std::string& country) const
    {
        const BrandItem* found = nullptr;
        for (const auto& [name, brand] : m_brands)
        {
            if (brand->m_countryName == country) found = brand.get();
        }
        return found != nullptr ? *found : GetDefaultBrand();
    }

    std::string BrandItems::GetBrandNameByCountry(const std::string& country) const
    {
        std::vector<std::string> matches;
        for (const auto& [name, brand] : m_brands)
        {
            if (brand->m_countryName == country) matches.push_back(name);
        }
        // Two brands of one country are ambiguous and give the default name, just as no match
        // does. The name is not checked against the loaded brands here.
        return matches.size() == 1 ? matches.front() : m_defaultBrandName;
    }

    std::string BrandItems::GetBrandNameById(long id) const
    {
        for (const auto& [name, brand] : m_brands)
        {
            if (brand->m_brandId == id) return name;
        }
        return std::string();
    }

    std::set<std::wstring> BrandItems::GetUriSchemes() const
    {
        std::set<std::wstring> schemes;
        for (const auto& [name, brand] : m_brands) schemes.insert(Utils::Utf8ToWstring(brand->m_uriScheme));
        return schemes;
    }
}
