#pragma once
// ZevMeta::ZevMetaToStringProcessor: the walk processor behind
// ObjectBase::ToString. It renders a record as indented wide text for logs,
// one line per value, three blanks per level:
//
//     type = OrvaneVdi::VirtChTunnel::Data: {
//        m_id: 7
//        m_strData: "hi"
//        m_binData: [3] "01 02 ff "
//     }
//
// Nested records open a "{" block after their name, vectors a "name[N]: ["
// block with "," after every item but the last. Nothing is escaped; byte
// arrays show at most their first 20 bytes. ZevMeta::ValueConvertor renders
// one value. One processor serves one walk, on the caller's thread.

#include "Utils/ByteArray.h"
#include "ZevMeta/ZevMetaDispatcher.h"

#include <cstddef>
#include <sstream>
#include <string>

namespace ZevMeta
{
    template<class T>
    struct ValueConvertor
    {
        // Numbers in the stream's default form; unsigned 8-bit as a number.
        static std::wstring Convert(const T* p)
        {
            std::wostringstream out;
            if constexpr (std::is_same_v<T, unsigned char>) out << static_cast<unsigned int>(*p);
            else out << *p;
            return out.str();
        }
    };

    template<>
    struct ValueConvertor<bool>
    {
        static std::wstring Convert(const bool* p) { return *p ? L"true" : L"false"; }
    };

    template<>
    struct ValueConvertor<std::string>
    {
        static std::wstring Convert(const std::string* p);
    };

    template<>
    struct ValueConvertor<std::wstring>
    {
        static std::wstring Convert(const std::wstring* p) { return L"\"" + *p + L"\""; }
    };

    template<>
    struct ValueConvertor<Utils::ByteArray>
    {
        static std::wstring Convert(const Utils::ByteArray* p);
    };

    template<>
    struct ValueConvertor<EnumValue>
    {
        static std::wstring Convert(const EnumValue* p) { return std::to_wstring(p->m_value); }
    };

    template<>
    struct ValueConvertor<SmartEnum>
    {
        static std::wstring Convert(const SmartEnum* p);
    };

    class ZevMetaToStringProcessor
    {
    public:
        void RootBegin(const ObjectBase* pObj, const InfoPtr& info);
        void Begin();
        void End(const std::wstring& suffix);

        template<class T>
        void FieldSimple(const DispatchedField& f, T* p)
        {
            Line(Name(f.m_field) + L": " + ValueConvertor<T>::Convert(p));
        }

        bool FieldComplex(const DispatchedField& f, ObjectBase* pObj);

        void VectorBegin(const DispatchedVector& v);

        template<class T>
        void VectorItemSimple(const DispatchedVector& v, std::size_t index, T* p)
        {
            ESS_ASSERT(v.m_vector);
            Line(ValueConvertor<T>::Convert(p) + (IsLast(v, index) ? L"" : L","));
        }

        void VectorItemComplexEnd(const DispatchedVector& v, std::size_t index);
        void VectorEnd(const DispatchedVector& v);

        std::wstring Result() const { return m_out.str(); }

    private:
        std::wstring Offset() const;
        static std::wstring Name(const Field& f);
        static bool IsLast(const DispatchedVector& v, std::size_t index);

        // Offset(), the text and a line end.
        void Line(const std::wstring& text);

        std::wostringstream m_out;
        std::size_t m_level = 0;
        const std::wstring m_indent = L"   ";
    };
}
