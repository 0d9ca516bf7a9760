#pragma once
// Reading brand.ini: the required sections and the names of the fixed
// sections and keys.

#include "ESS/Exceptions.h"
#include "Utils/IniFileSection.h"
#include "Utils/QtIniFile.h"

#include <string>

namespace Brand
{
    extern const char* const c_sectionPublish;      // "Publish"
    extern const char* const c_valuePublishTo;      // "PublishTo"
    extern const char* const c_valuePublishToPort;  // "PublishToPort"

    // A file that can be read but makes no usable brand configuration.
    class BrandError : public ESS::Exception
    {
    public:
        using ESS::Exception::Exception;
    };

    // Raises BrandError with text when the condition fails.
    void BrandCheck(bool condition, const std::wstring& text);

    // The section; a missing one raises Utils::IniFile::SectionNotFound.
    const Utils::IniFileSection& RequiredSection(const Utils::QtIniFile& file, const std::string& name);
}
