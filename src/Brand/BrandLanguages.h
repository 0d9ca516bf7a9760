#pragma once
// Brand::BrandLanguages: a brand's language list ("LngList" of brand.ini), a
// JSON object {"default": code, "languages": [{"name", "code", "layout"}, ...]}
// read into a map by code and the default code.
//
// Made once per list and only read afterwards; any thread may read it.

#include "ESS/Exceptions.h"

#include <map>
#include <string>

namespace Brand
{
    class BrandLanguages
    {
    public:
        struct BrandLanguage
        {
            std::wstring name;
            std::wstring layout;
        };

        // A list that breaks the rules of a language list.
        class Error : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };

        BrandLanguages() = default;

        // Each byte of json is one character (bytes above 127 are read as
        // Windows-1251, the code page of brand.ini). Text that is not JSON or
        // lacks a member raises the JSON layer's error; an empty array, a
        // default that is no listed code, or an empty default raise Error.
        // The first entry of a code wins.
        explicit BrandLanguages(const std::string& json);

        std::map<std::wstring, BrandLanguage> m_languages;
        std::wstring m_default;
    };
}
