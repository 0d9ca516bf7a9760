#pragma once
// The description of a record type: ZevMeta::Info lists the described
// members (ZevMeta::Field) in the order the record declares them, each with
// its ZevMeta::FieldType. The type ids are wire numbers: the record body
// writes them in front of every value.
//
// Descriptions are made once per record type (see ZevMetaObject.h), held as
// boost::shared_ptr<const Info> and never changed afterwards, so any thread
// may read them. FieldType copies share their parts.

#include "Platform/PlatformTypeName.h"
#include "Utils/IBasicInterface.h"
#include "ZevMeta/ZevMetaEnum.h"

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

namespace ZevMeta
{
    class ObjectBase;
    class Info;

    // Access to one vector member, whatever its item type.
    class IArray : public Utils::IBasicInterface
    {
    public:
        virtual std::size_t Size() const = 0;
        virtual void Resize(std::size_t size) = 0;
        virtual void* At(std::size_t index) = 0;
        virtual ObjectBase* AtObj(std::size_t index) = 0;
    };

    // An enumeration type as a field type.
    struct EnumMetaInfo
    {
        using ToSmartEnumFn = boost::function<SmartEnum*(void*)>;

        const EnumRawInfo* m_rawInfo;
        std::string m_typeName;
        ToSmartEnumFn m_toSmartEnum;
    };

    class FieldType
    {
    public:
        // The wire ids; 0 to 13 are the simple types.
        enum Type : std::int32_t
        {
            tBool = 0,
            tUInt8 = 1,
            tInt16 = 2,
            tInt32 = 3,
            tInt64 = 4,
            tUInt16 = 5,
            tUInt32 = 6,
            tUInt64 = 7,
            tFloat = 8,
            tDouble = 9,
            tString = 10,
            tWString = 11,
            tByteArray = 12,
            tEnumValue = 13,
            tSmartEnum = 14,
            tVector = 15,
            tComplexType = 16,
        };

        static constexpr Type c_lastSimple = tEnumValue;

        static constexpr bool IsSimple(std::int32_t id) { return id >= tBool && id <= c_lastSimple; }

        // The id of a member type: ids 0 to 15 (any IArray gives 15).
        template<class T>
        static constexpr Type GetTypeEnumValue();

        using MakeArrayFn = boost::function<boost::shared_ptr<IArray>(void*)>;
        using ObjectExtractFn = boost::function<ObjectBase*(void*)>;

        // A simple type (ids 0 to 13).
        explicit FieldType(Type t);

        // An enumeration (id 14).
        FieldType(Type t, boost::shared_ptr<const EnumMetaInfo> enumInfo);

        // A nested record (id 16).
        FieldType(Type t, ObjectExtractFn objExtract, boost::shared_ptr<const Info> complexType);

        // A vector (id 15) of items of itemType.
        FieldType(Type t, const FieldType& itemType, MakeArrayFn makeArray);

        Type m_type;
        boost::shared_ptr<const FieldType> m_itemType;
        MakeArrayFn m_makeArray;
        boost::shared_ptr<const Info> m_complexType;
        ObjectExtractFn m_objExtract;
        boost::shared_ptr<const EnumMetaInfo> m_enumInfo;
    };

    struct Field
    {
        std::string m_name;
        FieldType m_type;
        std::int64_t m_offset;     // member address minus record address
    };

    class Info
    {
    public:
        // The description of the record type T; pObj is the sample record
        // whose members Add measures.
        template<class T>
        explicit Info(const T* pObj)
            : m_typeName(typeid(T).name()),
              m_readableTypeName(Platform::FormatTypeidName(typeid(T).name())),
              m_sample(SampleOf(pObj))
        {
        }

        // Appends the member at pMember under name; defined in ZevMetaObject.h.
        template<class M>
        void Add(const std::string& name, const M* pMember);

        void SetBase(boost::shared_ptr<const Info> base) { m_base = std::move(base); }

        const std::string& TypeName() const { return m_typeName; }
        const std::string& ReadableTypeName() const { return m_readableTypeName; }
        const boost::shared_ptr<const Info>& Base() const { return m_base; }
        const std::vector<Field>& Fields() const { return m_fields; }

        // The least number of body bytes a record of this description takes
        // (every simple field and vector takes at least two).
        std::size_t MinBodySize() const;

    private:
        static const ObjectBase* SampleOf(const ObjectBase* pObj);

        std::string m_typeName;
        std::string m_readableTypeName;
        boost::shared_ptr<const Info> m_base;
        std::vector<Field> m_fields;
        const ObjectBase* m_sample;
    };

    using InfoPtr = boost::shared_ptr<const Info>;
}
