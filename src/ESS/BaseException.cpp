/*
 * Builds an exception's report text from its stored parts plus two facts looked up while
 * formatting: the object's dynamic type and the thread that is running then. The first what() call
 * formats through WhatMsg() and keeps the result, and SetStackTrace() clears it so that the next
 * call formats again.
 */
#include "ESS/BaseException.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformStackTrace.h"
#include "Platform/PlatformTypeName.h"
#include "Utils/StringUtils.h"

#include <typeinfo>

namespace ESS
{
    BaseException::BaseException(const std::wstring& msg, const CppLocation& location,
                                 const boost::any& payload)
        : m_location(location), m_msg(msg), m_payload(payload)
    {
    }

    BaseException::~BaseException() = default;

    const char* BaseException::what() const noexcept
    {
        // The conversion writes U+FFFD for anything that is not a Unicode
        // scalar value, so it does not throw.
        if (m_whatCache.empty())
        {
            // WhatMsg() starts with fixed words and so is never empty, which lets an empty cache
            // stand for "not built yet".
            m_whatCache = Utils::WstringToUtf8(WhatMsg());
        }
        return m_whatCache.c_str();
    }

    std::wstring BaseException::WhatMsg() const
    {
        std::wstring text = L"Exception ";
        if (!m_msg.empty())
        {
            text += L"\n>>>\n";
            text += m_msg;
            text += L"\n<<<\n";
        }

        // typeid on *this yields the most derived class, so a derived exception reports its own
        // name; sliced into a plain BaseException it would report that instead.
        const char* rawName = typeid(*this).name();
        std::string typeName = Platform::FormatTypeidName(rawName);
        if (typeName.empty())
        {
            typeName = rawName;
        }
        text += ToWide(typeName);

        text += L" in thread ";
        text += ToWide(CurrentThreadInfo());

        const std::string location = Location();
        if (!location.empty())
        {
            text += L" @ ";
            text += ToWide(location);
        }

        if (!m_stack.empty())
        {
            text += L"\n* Stack trace *\n";
            text += ToWide(m_stack);
        }
        return text;
    }

    std::string BaseException::Location() const
    {
        return m_location.ToString();
    }

    std::wstring BaseException::UserMsgAndLocation(bool withNewLines) const
    {
        std::wstring text = L"\"" + m_msg + L"\"";
        text += withNewLines ? L"\n\n" : L" @ ";
        text += m_location.ToStringW();
        return text;
    }

    void BaseException::SetStackTrace(const std::string& stack)
    {
        m_stack = stack;
        // Without this, a what() called before the trace was stored would keep returning text that
        // lacks it.
        m_whatCache.clear();
    }

    std::string BaseException::GetStack(bool)
    {
        return Platform::GetStackTrace();
    }
}
