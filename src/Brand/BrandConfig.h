#pragma once
// Brand::BrandConfig: everything that differs between brands and regions,
// read from brand.ini: the substitutions, publishing, feature switches,
// external applications, common values and the brands with the current one.
// The application set-up makes it in Softphone and Bridge mode and keeps it.
//
// Read from any thread. One recursive lock guards the brand choice and the
// substitutions in force; the substitution functions it hands out take it.

#include "Brand/BrandCommon.h"
#include "Brand/BrandFeatures.h"
#include "Brand/BrandItems.h"
#include "Brand/BrandPublish.h"
#include "Brand/BrandSubst.h"
#include "Platform/PlatformMutex.h"
#include "Utils/IBasicInterface.h"

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Brand
{
    struct BrandExternalApp
    {
        std::string m_section;
        std::wstring m_appPath;
        std::wstring m_appPathSecondary;
        std::wstring m_url;
        std::wstring m_openUrl;
        std::string m_clientId;
    };

    class IBrandConfig : public Utils::IBasicInterface
    {
    public:
        using SubstFn = boost::function<std::wstring (const std::wstring&)>;
        using SubstTrFn = boost::function<std::wstring (const std::wstring&, const Utils::SubstTrFn&)>;

        virtual SubstFn GetSubstFunc() const = 0;
        virtual SubstTrFn GetSubstTrFunc() const = 0;
        virtual const BrandCommon& GetCommon() const = 0;
        virtual const BrandItem& GetBrand() const = 0;
        virtual const BrandItem& GetBrand(const std::string& name) const = 0;
        virtual const BrandItem& GetBrandByCountry(const std::string& country) const = 0;
    };

    class BrandConfig : public IBrandConfig
    {
    public:
        using ExternalAppData = std::map<std::wstring, BrandExternalApp>;

        // Loads brand.ini (Windows-1251, sections allowed); every failure
        // leaves by exception. An empty path is fatal.
        explicit BrandConfig(const std::wstring& brandIniPath);

        BrandConfig(const BrandConfig&) = delete;
        BrandConfig& operator=(const BrandConfig&) = delete;

        SubstFn GetSubstFunc() const override;
        SubstTrFn GetSubstTrFunc() const override;
        const BrandCommon& GetCommon() const override { return m_common; }
        const BrandItem& GetBrand() const override;
        const BrandItem& GetBrand(const std::string& name) const override;
        const BrandItem& GetBrandByCountry(const std::string& country) const override;

        const BrandLanguages& GetLanguages() const;
        bool BrandIsSet() const;
        const std::wstring& GetFeedbackUris() const { return m_feedbackUris; }
        const std::wstring& GetPelorinGuideUris() const { return m_guideUris; }
        std::vector<std::string> GetBrandNames() const;

        // The brand of the id, else of the one brand of the country, else the
        // default brand; the substitutions follow it. A default brand that
        // the file does not list raises BrandError, and the choice stays.
        void SetBrandByIdOrCountryName(const boost::optional<long>& id, const std::string& country);

        const std::map<std::wstring, std::wstring>& SubstitutionStrings() const;
        std::set<std::wstring> GetUriSchemes() const { return m_brandItems.GetUriSchemes(); }
        std::wstring GetAppUserModelID() const { return GetSubstFunc()(L"<ProgramName>"); }

        const BrandPublish& Publish() const { return m_publish; }
        const BrandFeatures& Features() const { return m_features; }
        const ExternalAppData& ExternalApps(const std::string& section) const;

    private:
        void LoadValues(const std::wstring& path);
        static ExternalAppData LoadExternalApp(Utils::QtIniFile& file, const std::string& section);
        void LoadDefaultLanguges(Utils::QtIniFile& file);
        void LoadBrands(Utils::QtIniFile& file);
        void LoadFeedbackUris(Utils::QtIniFile& file);
        void LoadPelorinGuideUris(Utils::QtIniFile& file);
        void UpdateSubstBrand();
        std::wstring Substitute(const std::wstring& text, const Utils::SubstTrFn& tr) const;

        std::unique_ptr<BrandSubst> m_baseSubst;
        std::unique_ptr<BrandSubst> m_subst;
        BrandPublish m_publish;
        BrandFeatures m_features;
        std::map<std::string, ExternalAppData> m_externalApps;
        BrandCommon m_common;
        std::wstring m_feedbackUris;
        std::wstring m_guideUris;
        mutable Platform::MutexRecursive m_lock;
        BrandItems m_brandItems;
    };
}
