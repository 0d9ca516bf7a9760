#pragma once
// Brand::BrandSubst: the text substitutions of a brand: placeholders written
// as a name between angle brackets ("<ProgramName>") and their replacements.
// Other parts of the application run texts through Process.
//
// No lock of its own: the branding guards its substitutions with its
// recursive lock, and Process(lock, ...) holds a given lock for the whole call.

#include "Platform/PlatformMutex.h"
#include "Utils/SubstituteStrings.h"

#include <map>
#include <string>

namespace Utils
{
    class QtIniFile;
}

namespace Brand
{
    extern const char* const c_sectionSubst;    // "Subst"

    class BrandSubst
    {
    public:
        // Clear, AddOSSubst, then the items of the required section "Subst"
        // in file order, processed. A missing section raises
        // Utils::IniFile::SectionNotFound.
        void Load(Utils::QtIniFile& file);

        // The items of any required section, in file order.
        void LoadSubstSec(Utils::QtIniFile& file, const std::string& section, bool process);

        void Clear();

        // The placeholder "<OS>": "Mac" on macOS, "Windows" on Windows; on
        // any other system it raises ESS::Exception "Unknown OS type.".
        void AddOSSubst();

        // Sets "<name>" to value (narrow texts converted with the locale).
        // With process, a value holding "<" is first run through the
        // substitutions known so far.
        void AddSubst(const std::string& name, const std::string& value, bool process);
        void AddSubst(const std::wstring& name, const std::wstring& value, bool process);

        // A text without "<" unchanged; otherwise Utils::SubstituteStrings
        // with the map.
        std::wstring Process(const std::wstring& text, const Utils::SubstTrFn& tr) const;
        std::wstring Process(Platform::MutexRecursive& lock, const std::wstring& text, const Utils::SubstTrFn& tr) const;

        const std::map<std::wstring, std::wstring>& SubstitutionStrings() const { return m_subst; }

    private:
        std::map<std::wstring, std::wstring> m_subst;
    };
}
