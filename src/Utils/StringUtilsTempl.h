#pragma once
// Splitting a text into the pieces between occurrences of a separator.
//
// StringParser fills an owning Utils::ManagedList with heap copies of the
// pieces. Stateless; any thread.

#include "Utils/ManagedList.h"

#include <string>

namespace Utils
{
    // Empties `out`, then appends every piece of `text` between occurrences of
    // `sep` (a whole sequence), in order; with skipEmpty, empty pieces are not
    // appended. An empty separator makes the whole text one piece.
    template<class TStr>
    void StringParserGeneric(const TStr& text, const TStr& sep, ManagedList<TStr>& out, bool skipEmpty)
    {
        out.Resize(0);

        const auto addPiece = [&out, skipEmpty](TStr piece)
        {
            if (!(skipEmpty && piece.empty()))
            {
                out.Add(new TStr(std::move(piece)));
            }
        };

        typename TStr::size_type index = 0;
        if (!sep.empty())
        {
            for (;;)
            {
                const typename TStr::size_type found = text.find(sep, index);
                if (found == TStr::npos)
                {
                    break;
                }
                addPiece(text.substr(index, found - index));
                index = found + sep.size();
            }
        }
        addPiece(text.substr(index));
    }

    inline void StringParser(const std::string& text, const std::string& sep,
                             ManagedList<std::string>& out, bool skipEmpty)
    {
        StringParserGeneric(text, sep, out, skipEmpty);
    }
}
