/*
 * Splits a simplified line into name and value once, in the constructor; the conversion to bool
 * then works on that stored text. A failed conversion either goes into the caller's flag or ends
 * in ThrowConvertException, which names the item and its line.
 */
#include "Utils/IniFileItem.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IniFileUtils.h"
#include "Utils/StringUtils.h"

#include <boost/any.hpp>

namespace Utils
{
    IniFileItem::IniFileItem(const std::string& line, int lineIndex, char quoteChar)
        : m_line(lineIndex)
    {
        const std::string& sep = IniFileUtils::ItemSep();
        // Only the first separator splits, so "a = b = c" gives the name "a" and the value "b =
        // c".
        const std::size_t sepPos = line.find(sep);
        if (sepPos == std::string::npos)
        {
            m_name = TrimBlanks(line);
            return;
        }

        m_name = TrimBlanks(line.substr(0, sepPos));
        m_value = TrimBlanks(line.substr(sepPos + sep.size()));
        // The outer blanks went before this test, so those inside the quotes stay. The size test
        // keeps a lone quote character from counting as a pair.
        if (m_value.size() >= 2 && m_value.front() == quoteChar && m_value.back() == quoteChar)
        {
            m_value = m_value.substr(1, m_value.size() - 2);
        }
    }

    bool IniFileItem::AsBool(bool* failed) const
    {
        // Cleared first, so a true left from an earlier call does not survive a good value.
        if (failed != nullptr)
        {
            *failed = false;
        }
        if (m_value == "0")
        {
            return false;
        }
        if (m_value == "1")
        {
            return true;
        }

        const std::string upper = StringUpCase(m_value);
        if (upper == "FALSE" || upper == "F")
        {
            return false;
        }
        if (upper == "TRUE" || upper == "T")
        {
            return true;
        }

        if (failed == nullptr)
        {
            ThrowConvertException("bool");
        }
        *failed = true;
        return false;
    }

    void IniFileItem::ThrowConvertException(const std::string& typeName) const
    {
        const std::string text = "Can't convert item's " + m_name + " value " + m_value + " to " + typeName +
                                 " in line " + std::to_string(m_line);
        ESS_THROW_PAYLOAD(ConvertException, ESS::ToWide(text), boost::any());
    }
}
