#pragma once
// ZevMeta::ZevMetaObjectClearProcessor: the walk processor behind
// ObjectBase::Clear. It sets every described field to its empty value:
// false, 0, 0.0, empty texts, EnumValue 0, the enumeration value whose
// integer is 0 (FromInt, throwing), a byte array resized to 0 (its storage
// kept; one without storage stays without), and vectors emptied before the
// walk would visit their items. Nested records are cleared field by field.
// Stateless; used on the record's thread.

#include "Utils/ByteArray.h"
#include "ZevMeta/ZevMetaDispatcher.h"

#include <string>
#include <type_traits>

namespace ZevMeta
{
    class ZevMetaObjectClearProcessor
    {
    public:
        void RootBegin(const ObjectBase*, const InfoPtr&) {}
        void Begin() {}
        void End(const std::wstring&) {}

        template<class T>
        void FieldSimple(const DispatchedField&, T* p)
        {
            ClearValue(*p);
        }

        bool FieldComplex(const DispatchedField&, ObjectBase*) { return true; }

        void VectorBegin(const DispatchedVector& v)
        {
            ESS_ASSERT(v.m_vector);
            v.m_vector->Resize(0);
        }

        template<class T>
        void VectorItemSimple(const DispatchedVector&, std::size_t, T*) {}
        void VectorItemComplexEnd(const DispatchedVector&, std::size_t) {}
        void VectorEnd(const DispatchedVector&) {}

    private:
        template<class T>
        static void ClearValue(T& value)
        {
            if constexpr (std::is_arithmetic_v<T>) value = 0;
            else if constexpr (std::is_same_v<T, EnumValue>) value = EnumValue(0);
            else value.clear();
        }

        static void ClearValue(Utils::ByteArray& value)
        {
            if (!value.IsNull()) value.Resize(0);
        }

        static void ClearValue(SmartEnum& value)
        {
            value.FromInt(EnumValue(0), true);
        }
    };
}
