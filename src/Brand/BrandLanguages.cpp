/*
 * Turns the JSON text of a language list into a map by code plus the default code, then checks the
 * result. The bytes are decoded to wide text first, and the checks run after the whole array has
 * been read.
 */
#include "Brand/BrandLanguages.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/JsonNode.h"

#include <QTextCodec>

namespace
{
    // Byte for byte; the code page of brand.ini for bytes above 127.
    std::wstring JsonText(const std::string& json)
    {
        // Looked up once and kept; Qt owns the codec, so it is not deleted.
        static QTextCodec* const codec = QTextCodec::codecForName("Windows-1251");
        return codec->toUnicode(json.data(), int(json.size())).toStdWString();
    }

    void Check(bool condition, const wchar_t* text)
    {
        if (!condition) ESS_THROW(Brand::BrandLanguages::Error, text);
    }
}

namespace Brand
{
    BrandLanguages::BrandLanguages(const std::string& json)
    {
        const Utils::JsonNode root(JsonText(json));
        m_default = root[L"default"].AsString();
        const Utils::JsonNode& languages = root[L"languages"];

        bool defaultOk = false;
        const std::size_t lngCount = languages.SubNodesCount();
        for (std::size_t i = 0; i < lngCount; ++i)
        {
            const Utils::JsonNode& entry = languages[i];
            const std::wstring name = entry[L"name"].AsString();
            const std::wstring code = entry[L"code"].AsString();
            const std::wstring layout = entry[L"layout"].AsString();
            // emplace leaves an existing code untouched, so a repeated code keeps its first name
            // and layout.
            m_languages.emplace(code, BrandLanguage{name, layout});
            if (code == m_default) defaultOk = true;
        }

        // Tested first, because an empty array also leaves defaultOk false and would be reported
        // as a bad default.
        Check(lngCount > 0, L"lngCount > 0 && \"No language in node `languages`\"");
        Check(defaultOk, L"defaultOk && \"invalid default data in node `languages`\"");
        // Reached with an empty default only when some entry has an empty code too.
        Check(!m_default.empty(), L"!m_default.empty() && \"default code not found in node `languages`\"");
    }
}
