#pragma once
// Brand::BrandPublish: where the application publishes itself ("Publish" of
// brand.ini). A plain value.

#include <cstdint>
#include <string>

namespace Utils
{
    class QtIniFile;
}

namespace Brand
{
    struct BrandPublish
    {
        // "PublishTo" and "PublishToPort" (unsigned 32-bit), both required;
        // a port that is no number raises BadLexicalCast.
        void Load(Utils::QtIniFile& file);

        std::string m_publishTo;
        std::uint32_t m_publishToPort = 5080;
    };
}
