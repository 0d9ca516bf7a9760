/*
 * Holds the shared key names and the two checks that turn unusable brand settings into exceptions.
 */
#include "Brand/BrandSections.h"

#include "ESS/ErrorsSubsystem.h"

namespace Brand
{
    const char* const c_sectionPublish = "Publish";
    const char* const c_valuePublishTo = "PublishTo";
    const char* const c_valuePublishToPort = "PublishToPort";

    void BrandCheck(bool condition, const std::wstring& text)
    {
        if (!condition) ESS_THROW(BrandError, text);
    }

    const Utils::IniFileSection& RequiredSection(const Utils::QtIniFile& file, const std::string& name)
    {
        const Utils::IniFileSection* section = file.SectionByName(name);
        // This call has to leave by exception, since the pointer is dereferenced right after it.
        if (section == nullptr) file.ThrowSectionNotFound(name);
        return *section;
    }
}
