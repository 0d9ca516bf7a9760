/*
 * Renders one walk over a record as indented text gathered in m_out. m_level holds the nesting
 * depth and is the only layout state: Begin and VectorBegin raise it, End and VectorEnd lower it,
 * so openings and closings must pair up. Whole lines go through Line, which puts the current
 * offset in front. The converters at the top turn single values into text and do not touch that
 * state.
 */
#include "ZevMeta/ZevMetaToStringProcessor.h"

#include "Utils/WidenBytes.h"

#include <algorithm>

namespace ZevMeta
{
    std::wstring ValueConvertor<std::string>::Convert(const std::string* p)
    {
        std::wstring res = L"\"";
        for (char c : *p)
        {
            // The byte 0xE9 is -23 as a signed char, so it becomes 0xFFE9 where wchar_t has 16
            // bits.
            res.push_back(static_cast<wchar_t>(static_cast<signed char>(c)));     // sign-extended, not decoded
        }
        return res + L"\"";
    }

    std::wstring ValueConvertor<Utils::ByteArray>::Convert(const Utils::ByteArray* p)
    {
        static const wchar_t c_hex[] = L"0123456789abcdef";
        const std::size_t c_shown = 20;

        const std::size_t size = p->Size();
        std::wstring res = L"[" + std::to_wstring(size) + L"] \"";
        for (std::size_t i = 0; i < std::min(size, c_shown); ++i)
        {
            const Platform::byte b = (*p)[i];
            // High digit first: 0x2f adds "2f ". The blank after each byte also stands before the
            // closing quote.
            res += {c_hex[b >> 4], c_hex[b & 0x0f], L' '};
        }
        if (size > c_shown) res += L"...";
        return res + L"\"";
    }

    std::wstring ValueConvertor<SmartEnum>::Convert(const SmartEnum* p)
    {
        return Utils::WidenBytes(p->ToString());
    }

    // ------------------------------------------------------------------

    void ZevMetaToStringProcessor::RootBegin(const ObjectBase*, const InfoPtr& info)
    {
        ESS_ASSERT(info);
        m_out << Offset() << L"type = " << Utils::WidenBytes(info->ReadableTypeName()) << L": ";
        // The header gets no line end; at level 0 the offset is empty, so Begin puts its brace on
        // this same line.
        Begin();
    }

    void ZevMetaToStringProcessor::Begin()
    {
        Line(L"{");
        ++m_level;
    }

    void ZevMetaToStringProcessor::End(const std::wstring& suffix)
    {
        ESS_ASSERT(m_level > 0);
        // Lowered before the line is written, so the brace sits at the depth outside the block.
        // The level is unsigned: going below 0 would wrap and make Offset loop almost endlessly.
        --m_level;
        Line(L"}" + suffix);
    }

    bool ZevMetaToStringProcessor::FieldComplex(const DispatchedField& f, ObjectBase* pObj)
    {
        ESS_ASSERT(f.m_field.m_type.m_complexType);
        m_out << Offset() << Name(f.m_field) << L": ";
        if (boost::optional<std::wstring> custom = pObj->CustomToString())
        {
            m_out << *custom << L'\n' << std::flush;
            // No block was opened and m_level is unchanged, so an End for this field would
            // unbalance the depth.
            return false;
        }
        Begin();
        return true;
    }

    void ZevMetaToStringProcessor::VectorBegin(const DispatchedVector& v)
    {
        ESS_ASSERT(v.m_vector);
        Line(Name(v.m_field) + L"[" + std::to_wstring(v.m_vector->Size()) + L"]: [");
        ++m_level;
    }

    void ZevMetaToStringProcessor::VectorItemComplexEnd(const DispatchedVector& v, std::size_t index)
    {
        ESS_ASSERT(v.m_vector);
        End(IsLast(v, index) ? L"" : L",");
    }

    void ZevMetaToStringProcessor::VectorEnd(const DispatchedVector&)
    {
        --m_level;
        Line(L"]");
    }

    std::wstring ZevMetaToStringProcessor::Offset() const
    {
        std::wstring res;
        for (std::size_t i = 0; i < m_level; ++i) res += m_indent;
        return res;
    }

    std::wstring ZevMetaToStringProcessor::Name(const Field& f)
    {
        return Utils::WidenBytes(f.m_name);
    }

    bool ZevMetaToStringProcessor::IsLast(const DispatchedVector& v, std::size_t index)
    {
        // With 3 items, index 2 gives 3 >= 3 and is the last. Adding to the index avoids Size() -
        // 1, which would wrap for an empty vector.
        return index + 1 >= v.m_vector->Size();
    }

    void ZevMetaToStringProcessor::Line(const std::wstring& text)
    {
        m_out << Offset() << text << L'\n' << std::flush;
    }
}
