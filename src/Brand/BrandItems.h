#pragma once
// Brand::BrandItems: the brands of brand.ini ("Brands" lists them) and the
// current brand. The branding guards it with its recursive lock.

#include "Brand/BrandItem.h"
#include "Brand/BrandLanguages.h"

#include <boost/optional.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Utils
{
    class QtIniFile;
}

namespace Brand
{
    class BrandItems
    {
    public:
        // Clears, reads "DefaultBrand" and the ";"-separated "Brands" list of
        // "Brands" (names not trimmed), loads each brand, and makes the first
        // listed brand current. An empty default or an empty list raises
        // BrandError.
        void Load(Utils::QtIniFile& file);

        // Makes the named brand current; a name that is no loaded brand is
        // fatal ("Brand not found in brands: <name>").
        void Set(const std::string& name);
        void SetBrand(const std::string& name) { Set(name); }

        // The brand "DefaultBrand" names; BrandError "Brand not found in
        // brands: <name>" when the file lists no such brand.
        const BrandItem& GetDefaultBrand() const;
        // BrandError "Brand not found in brands: <name>" unless the name is
        // a loaded brand: for names that come from the file, not the caller.
        void CheckListed(const std::string& name) const;
        // Fatal for a name that is no loaded brand.
        const BrandItem& GetBrand(const std::string& name) const;
        // The last brand in name order with that id, or none.
        boost::shared_ptr<const BrandItem> GetBrand(unsigned int id) const;
        // The last brand in name order of that country, else the default
        // (BrandError when the file lists no default brand).
        const BrandItem& GetBrandByCountry(const std::string& country) const;
        // The one brand of that country, else the default brand's name.
        std::string GetBrandNameByCountry(const std::string& country) const;
        // The first brand in name order with that id, else empty.
        std::string GetBrandNameById(long id) const;
        // The distinct address schemes, decoded as UTF-8, sorted.
        std::set<std::wstring> GetUriSchemes() const;

        const BrandItem* m_pCurBrand = nullptr;
        std::map<std::string, boost::shared_ptr<BrandItem>> m_brands;
        std::vector<std::string> m_names;
        BrandLanguages m_defaultLanguages;
        std::string m_defaultBrandName;
    };
}
