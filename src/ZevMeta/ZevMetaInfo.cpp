/*
 * Builds the field types of record descriptions, one constructor per kind, and computes the
 * smallest body size. Each constructor fills the parts its kind needs and leaves the others empty,
 * so m_type decides which may be used.
 */
#include "ZevMeta/ZevMetaInfo.h"

#include "ESS/ErrorsSubsystem.h"

#include <boost/make_shared.hpp>

namespace ZevMeta
{
    FieldType::FieldType(Type t)
        : m_type(t)
    {
    }

    FieldType::FieldType(Type t, boost::shared_ptr<const EnumMetaInfo> enumInfo)
        : m_type(t), m_enumInfo(std::move(enumInfo))
    {
        ESS_ASSERT(m_type == tSmartEnum);
    }

    FieldType::FieldType(Type t, ObjectExtractFn objExtract, boost::shared_ptr<const Info> complexType)
        : m_type(t), m_complexType(std::move(complexType)), m_objExtract(std::move(objExtract))
    {
        ESS_ASSERT(t == tComplexType);
        // MinBodySize and the field walk use both parts without testing them again.
        ESS_ASSERT(m_complexType && m_objExtract);
    }

    FieldType::FieldType(Type t, const FieldType& itemType, MakeArrayFn fn)
        : m_type(t), m_itemType(boost::make_shared<const FieldType>(itemType)), m_makeArray(fn)
    {
        ESS_ASSERT(t == tVector);
        ESS_ASSERT(fn);
    }

    // Base and nested records are added recursively: a base with one simple field, two own simple
    // fields and a nested record of three give 2 + 4 + 6 = 12.
    std::size_t Info::MinBodySize() const
    {
        std::size_t size = m_base ? m_base->MinBodySize() : 0;
        for (const Field& f : m_fields)
        {
            size += (f.m_type.m_type == FieldType::tComplexType) ? f.m_type.m_complexType->MinBodySize() : 2;
        }
        return size;
    }

    const ObjectBase* Info::SampleOf(const ObjectBase* pObj)
    {
        ESS_ASSERT(pObj != 0);
        return pObj;
    }
}
