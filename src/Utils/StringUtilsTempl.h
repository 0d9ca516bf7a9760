#pragma once
// Splitting a text into pieces, and searching a container.
//
//  - Split / SplitToVec: the pieces between occurrences of a delimiter
//    (a whole sequence), appended to a container.
//  - StringParser: the same into an owning Utils::ManagedList of heap copies.
//  - SplitComplexString: "key=value" items separated by any of a set of
//    characters, into a map (a later key wins; malformed items are skipped).
//  - ExistsInContValue: whether a container holds a value.
//
// Note the opposite senses: Split's flag keeps empty pieces, StringParser's
// drops them. Stateless; any thread.

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ManagedList.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>
#include <locale>
#include <map>
#include <string>
#include <vector>

namespace Utils
{
    // Appends to cont, without clearing it, every piece of text between
    // occurrences of delim; empty pieces only with keepEmpty. An empty
    // delimiter is fatal. Returns the size of cont afterwards.
    template<class TCont, class TStr>
    std::size_t Split(TCont& cont, const TStr& text, const TStr& delim, bool keepEmpty)
    {
        ESS_ASSERT(!delim.empty());

        typename TStr::size_type pos = 0;
        for (;;)
        {
            const typename TStr::size_type found = text.find(delim, pos);
            TStr piece = text.substr(pos, found == TStr::npos ? TStr::npos : found - pos);
            if (keepEmpty || !piece.empty())
            {
                cont.push_back(std::move(piece));
            }
            if (found == TStr::npos)
            {
                break;
            }
            pos = found + delim.size();
        }
        return cont.size();
    }

    // Split into a new vector; the delimiter may be a string or a character
    // array (a literal).
    template<class TStr, class TDelim>
    std::vector<TStr> SplitToVec(const TStr& text, const TDelim& delim, bool keepEmpty)
    {
        std::vector<TStr> res;
        Split(res, text, TStr(delim), keepEmpty);
        return res;
    }

    namespace details
    {
        // Lets Split append to a ManagedList: each piece becomes a heap copy
        // that the list owns.
        template<class TStr>
        struct ManagedListAppender
        {
            ManagedList<TStr>& list;

            void push_back(TStr piece) { list.Add(new TStr(std::move(piece))); }
            std::size_t size() const { return list.Size(); }
        };
    }

    // Empties `out`, then appends every piece of `text` between occurrences of
    // `sep` (a whole sequence), in order; with skipEmpty, empty pieces are not
    // appended. An empty separator makes the whole text one piece.
    template<class TStr>
    void StringParserGeneric(const TStr& text, const TStr& sep, ManagedList<TStr>& out, bool skipEmpty)
    {
        out.Resize(0);
        details::ManagedListAppender<TStr> appender{out};
        if (!sep.empty())
        {
            Split(appender, text, sep, !skipEmpty);
        }
        else if (!(skipEmpty && text.empty()))
        {
            appender.push_back(text);
        }
    }

    inline void StringParser(const std::string& text, const std::string& sep,
                             ManagedList<std::string>& out, bool skipEmpty)
    {
        StringParserGeneric(text, sep, out, skipEmpty);
    }

    inline void StringParser(const std::wstring& text, const std::wstring& sep,
                             ManagedList<std::wstring>& out, bool skipEmpty)
    {
        StringParserGeneric(text, sep, out, skipEmpty);
    }

    // Items are cut at any character of pairDelims (adjacent delimiters count
    // as one with compress); each trimmed item "key<kvDelim>value" gives a
    // trimmed key and value. Items that are empty, lack kvDelim or have an
    // empty key are skipped; a repeated key takes the later value.
    template<class TStr>
    std::map<TStr, TStr> SplitComplexString(const TStr& text, const TStr& pairDelims, const TStr& kvDelim,
                                            bool compress)
    {
        namespace ba = boost::algorithm;
        const auto isSpace = ba::is_space(std::locale());

        std::vector<TStr> items;
        ba::split(items, text, ba::is_any_of(pairDelims), compress ? ba::token_compress_on : ba::token_compress_off);

        std::map<TStr, TStr> res;
        for (const TStr& raw : items)
        {
            const TStr item = ba::trim_copy_if(raw, isSpace);
            const typename TStr::size_type at = item.empty() ? TStr::npos : item.find(kvDelim);
            if (at == TStr::npos)
            {
                continue;
            }
            TStr key = ba::trim_copy_if(item.substr(0, at), isSpace);
            if (key.empty())
            {
                continue;
            }
            res[std::move(key)] = ba::trim_copy_if(item.substr(at + kvDelim.size()), isSpace);
        }
        return res;
    }

    // Whether an element of cont equals value (exact comparison).
    template<class TCont, class TValue>
    bool ExistsInContValue(const TCont& cont, const TValue& value)
    {
        return std::find(cont.begin(), cont.end(), value) != cont.end();
    }
}
