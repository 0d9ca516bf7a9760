#pragma once
// Utils::IniFileConfig: the syntax settings an INI file is read with: the
// comment markers, the quote character and which sections, duplicate
// sections and duplicate items are accepted. The defaults are those of
// "config.ini": no section headers, no duplicates.
//
// A plain value, copied freely; the caller owns it.

#include <string>

namespace Utils
{
    struct IniFileConfig
    {
        IniFileConfig();

        std::string m_lineComment;          // ends the useful part of a line
        std::string m_blockCommentBegin;    // opens a block comment (they nest)
        std::string m_blockCommentEnd;      // closes a block comment
        char m_quoteChar;                   // protects comment markers; one enclosing pair leaves a value
        bool m_allowSections;
        bool m_allowDuplicateSections;
        bool m_allowDuplicateItems;
    };
}
