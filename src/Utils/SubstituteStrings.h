#pragma once
// Placeholder substitution in wide texts: every placeholder ("<Name>") of a
// map is replaced by its value, in one pass per placeholder, in ascending key
// order. A placeholder inside an inserted value is replaced only when its key
// sorts after the key that inserted it; an inserted value is never searched
// again for its own placeholder.
//
// Pure functions of their arguments; any thread.

#include <boost/function.hpp>

#include <map>
#include <string>

namespace Utils
{
    using SubstTrFn = boost::function<std::wstring (const std::wstring&)>;

    // Every occurrence of from replaced by to, the search resuming after the
    // inserted text. An empty from leaves the text unchanged.
    std::wstring SubstituteOneString(const std::wstring& text, const std::wstring& from, const std::wstring& to);

    // For each entry in key order: the value, or tr(value) when tr is set and
    // answers with a non-empty text (tr is asked for every entry), replaces
    // every occurrence of the key.
    std::wstring SubstituteStrings(const std::wstring& text, const std::map<std::wstring, std::wstring>& substitutions,
                                   const SubstTrFn& tr);
}
