/*
 * Builds the text of one conversion piece by piece: a scope opens with its bracket, leaf values or
 * further scopes follow, and a closing call ends it. The indent level links these calls when each
 * value has its own line; on one line it stays 0, so the indent is empty.
 */
#include "Utils/PfrToString.h"

#include "Utils/StringUtils.h"

#include <fmt/xchar.h>

namespace Utils::Pfr
{
    void Context::ScopeBegin(wchar_t bracket)
    {
        if (OneValuePerLine())
        {
            m_text += Indent() + bracket + L"\n";
            ++m_indentLevel;
        }
        else
        {
            m_text += Indent() + bracket + L" ";
        }
    }

    void Context::ScopeEnd(wchar_t bracket, bool last)
    {
        if (OneValuePerLine())
        {
            ESS_ASSERT(m_indentLevel > 0);
            // Lowered before the indent is taken, so the closing bracket lines up with its opening
            // one.
            --m_indentLevel;
            m_text += Indent() + bracket + (last ? L"" : L", ") + L"\n";
        }
        else
        {
            m_text += L" " + Indent() + bracket + (last ? L"" : L", ");
        }
    }

    void Context::ValueAdd(const std::wstring& value, bool last)
    {
        m_text += Indent() + value + (last ? L"" : L", ");
        if (OneValuePerLine()) m_text += L"\n";
    }

    namespace details
    {
        std::wstring Conv(const std::string& value, const Options&)
        {
            return L"'" + LocaleStringToUnicode(value) + L"'";
        }

        std::wstring Conv(const std::wstring& value, const Options&)
        {
            return L"'" + value + L"'";
        }

        std::wstring Conv(double value, const Options& options)
        {
            if (options.floatFormat.empty()) return LexicalCast<std::wstring>(value);
            // A format of ":.1f" becomes "{:.1f}", which turns -3.19 into "-3.2".
            return fmt::format(fmt::runtime(L"{" + options.floatFormat + L"}"), value);
        }
    }
}
