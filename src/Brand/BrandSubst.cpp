/*
 * Keeps a map from bracketed placeholders to replacement texts and runs texts through it. Values
 * are expanded while they are added, so the map grows in file order and an entry can build on
 * those before it. Process then works on the finished map without changing it.
 */
#include "Brand/BrandSubst.h"

#include "ESS/ErrorsSubsystem.h"
#include "ESS/Exceptions.h"
#include "Platform/OsVersion.h"
#include "Utils/LockGuard.h"
#include "Utils/QtIniFile.h"
#include "Utils/StringUtils.h"

namespace Brand
{
    const char* const c_sectionSubst = "Subst";

    void BrandSubst::Load(Utils::QtIniFile& file)
    {
        Clear();
        // Added before the section is read, so its values can use "<OS>"; an item named OS in the
        // section replaces this entry.
        AddOSSubst();
        LoadSubstSec(file, c_sectionSubst, true);
    }

    void BrandSubst::LoadSubstSec(Utils::QtIniFile& file, const std::string& section, bool process)
    {
        const Utils::IniFileSection* pSection = file.SectionByName(section);
        if (pSection == nullptr) file.ThrowSectionNotFound(section);

        for (std::size_t i = 0; i < pSection->ItemCount(); ++i)
        {
            const Utils::IniFileItem& item = pSection->Item(i);
            AddSubst(item.m_name, item.m_value, process);
        }
    }

    void BrandSubst::Clear()
    {
        m_subst.clear();
    }

    void BrandSubst::AddOSSubst()
    {
        if (Platform::OsVersion::IsOSX()) return AddSubst(std::wstring(L"OS"), L"Mac", false);
        if (Platform::OsVersion::IsOSWin()) return AddSubst(std::wstring(L"OS"), L"Windows", false);
        ESS_THROW(ESS::Exception, L"Unknown OS type.");
    }

    void BrandSubst::AddSubst(const std::string& name, const std::string& value, bool process)
    {
        AddSubst(Utils::LocaleStringToUnicode(name), Utils::LocaleStringToUnicode(value), process);
    }

    void BrandSubst::AddSubst(const std::wstring& name, const std::wstring& value, bool process)
    {
        // After ProgramName=Phone, the value "<ProgramName> Help" is stored as "Phone Help". The
        // right side of the assignment is evaluated before the new key is created, so a value is
        // expanded against the map as it was, and a redefinition can still use the old text.
        const bool substitute = process && value.find(L'<') != std::wstring::npos;
        m_subst[L"<" + name + L">"] = substitute ? Utils::SubstituteStrings(value, m_subst, Utils::SubstTrFn())
                                                 : value;
    }

    std::wstring BrandSubst::Process(const std::wstring& text, const Utils::SubstTrFn& tr) const
    {
        if (text.find(L'<') == std::wstring::npos) return text;
        return Utils::SubstituteStrings(text, m_subst, tr);
    }

    std::wstring BrandSubst::Process(Platform::MutexRecursive& lock, const std::wstring& text,
                                     const Utils::SubstTrFn& tr) const
    {
        // Held until the result is built, so another thread using the same lock cannot change the
        // map meanwhile. The lock is recursive, so the caller may already hold it.
        Utils::LockGuard guard(lock);
        return Process(text, tr);
    }
}
