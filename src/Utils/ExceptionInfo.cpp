/*
 * Turns a caught exception into plain strings and later formats them as one report text. The type
 * name is stored raw and made readable only in ToString(), so capturing does no formatting of it.
 */
#include "Utils/ExceptionInfo.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTypeName.h"
#include "Utils/WidenBytes.h"

#include <typeinfo>

namespace Utils
{
    ExceptionInfo::ExceptionInfo(std::string typeName, const std::wstring& info)
        : m_typeName(std::move(typeName)), m_info(info)
    {
    }

    ExceptionInfo::ExceptionInfo(const std::exception& ex)
        : m_typeName(typeid(ex).name())
    {
        // The cast finds the system's own exceptions even when the catch site knows them only as
        // std::exception.
        if (const auto* own = dynamic_cast<const ESS::BaseException*>(&ex))
        {
            m_info = own->WhatMsg();
            m_msg = own->Msg();
        }
        else
        {
            m_info = ESS::ToWide(ex.what());
            m_msg = m_info;
        }
    }

    std::wstring ExceptionInfo::ToString() const
    {
        std::wstring text;
        if (!m_context.empty())
        {
            text += m_context + L"; ";
        }
        // One known part is enough for the sentence: an empty type name with info "x" gives
        // "Exception type [no type information] info 'x'".
        if (!m_typeName.empty() || !m_info.empty())
        {
            text += L"Exception type ";
            text += m_typeName.empty()
                ? std::wstring(L"[no type information]")
                : L"'" + WidenBytes(Platform::FormatTypeidName(m_typeName.c_str())) + L"'";
            text += L" info ";
            text += m_info.empty() ? std::wstring(L"[no info]") : L"'" + m_info + L"'";
        }
        if (!m_stack.empty())
        {
            text += L"\n * stack trace * \n" + WidenBytes(m_stack);
        }
        return text;
    }
}
