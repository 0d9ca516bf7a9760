/*
 * Reads the target and its port from one required section; the target is stored first, so a bad
 * port leaves it changed beside the old port.
 */
#include "Brand/BrandPublish.h"

#include "Brand/BrandSections.h"
#include "Utils/LexicalCastV2.h"

namespace Brand
{
    void BrandPublish::Load(Utils::QtIniFile& file)
    {
        const Utils::IniFileSection& section = RequiredSection(file, c_sectionPublish);
        m_publishTo = section.GetItemValue(c_valuePublishTo, nullptr);
        m_publishToPort = LexicalCast<std::uint32_t>(section.GetItemValue(c_valuePublishToPort, nullptr));
    }
}
