#pragma once
// ZevMeta::ZevMetaSerializationProcessor: the walk processor that writes or
// reads a record body. It hands every simple field and simple vector item
// (its type id and value) to its codec with operator&, and each vector's id
// and count with Vector; it enters every nested record and writes or reads
// nothing at the start or end of a record, nested record, record item or
// vector, so a body is the flat sequence of its fields' values.
//
// TCodec is a ZevSerializer (writing) or a ZevDeserializer (reading); see
// ZevMetaMsgpackSerializer.cpp. One processor serves one walk, on the
// caller's thread; exceptions of a reading codec pass through the walk.

#include "ZevMeta/ZevMetaDispatcher.h"

#include <cstddef>
#include <string>

namespace ZevMeta
{
    template<class TCodec>
    class ZevMetaSerializationProcessor
    {
    public:
        explicit ZevMetaSerializationProcessor(TCodec& codec) : m_codec(codec) {}

        void RootBegin(const ObjectBase*, const InfoPtr&) {}
        void Begin() {}
        void End(const std::wstring&) {}

        template<class T>
        void FieldSimple(const DispatchedField&, T* p)
        {
            m_codec & p;
        }

        bool FieldComplex(const DispatchedField&, ObjectBase*) { return true; }

        void VectorBegin(const DispatchedVector& v)
        {
            ESS_ASSERT(v.m_vector);
            m_codec.Vector(*v.m_vector, *v.m_field.m_type.m_itemType);
        }

        template<class T>
        void VectorItemSimple(const DispatchedVector&, std::size_t, T* p)
        {
            m_codec & p;
        }

        void VectorItemComplexEnd(const DispatchedVector&, std::size_t) {}
        void VectorEnd(const DispatchedVector&) {}

    private:
        TCodec& m_codec;
    };
}
