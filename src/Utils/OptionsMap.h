#pragma once
// Utils::OptionsMap and its reader, ParseOptionsMapCont: option texts of the
// form "key=value;key=value". Entries are separated by ";"; blanks around
// keys, "=" and values are ignored, as are empty entries. The first "="
// separates key and value, so a value may hold "=" (but never ";"); an empty
// key or value is accepted.
//
// A malformed entry or a repeated key raises ESS::Exception (through the
// exception hooks); the caller gets no partial map. Stateless; any thread.

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"
#include "Utils/StringUtilsTempl.h"

#include <boost/any.hpp>

#include <map>
#include <string>
#include <vector>

namespace Utils
{
    using OptionsMap = std::map<std::string, std::string>;

    template<class TCont>
    TCont ParseOptionsMapCont(const std::string& text)
    {
        std::vector<std::string> entries;
        Split(entries, text, std::string(";"), false);

        TCont res;
        for (const std::string& raw : entries)
        {
            const std::string entry = TrimStr(raw);
            if (entry.empty())
            {
                continue;
            }
            const std::string::size_type at = entry.find('=');
            if (at == std::string::npos)
            {
                ESS_THROW_PAYLOAD(ESS::Exception, ESS::ToWide("Can't find '=' in " + entry), boost::any());
            }
            std::string key = TrimStr(entry.substr(0, at));
            if (res.count(key) != 0)
            {
                ESS_THROW_PAYLOAD(ESS::Exception, ESS::ToWide("Duplicate key '" + key + "'"), boost::any());
            }
            res.emplace(std::move(key), TrimStr(entry.substr(at + 1)));
        }
        return res;
    }
}
