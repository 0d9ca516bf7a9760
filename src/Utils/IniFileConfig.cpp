/*
 * Fills the settings with strict defaults: a caller that wants sections or duplicates has to
 * switch them on.
 */
#include "Utils/IniFileConfig.h"

namespace Utils
{
    IniFileConfig::IniFileConfig()
        : m_lineComment("//"),
          m_blockCommentBegin("/*"),
          m_blockCommentEnd("*/"),
          m_quoteChar('"'),
          m_allowSections(false),
          m_allowDuplicateSections(false),
          m_allowDuplicateItems(false)
    {
    }
}
