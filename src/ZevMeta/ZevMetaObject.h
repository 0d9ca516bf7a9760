#pragma once
// ZevMeta::ObjectBase: the base of every described record. A record derives
// from ObjectBaseCached<DefaultMetaCache> and lists its members once:
//
//     class Data : public ZevMeta::ObjectBaseCached<ZevMeta::DefaultMetaCache>
//     {
//     public:
//         std::int64_t m_id;
//         std::string m_strData;
//
//         ZevMeta::InfoPtr MakeMetaInfo() const override
//         {
//             auto info = boost::make_shared<ZevMeta::Info>(this);
//             info->Add("m_id", &m_id);
//             info->Add("m_strData", &m_strData);
//             return info;
//         }
//     };
//
// From then on generic code clears it, dumps it as text and writes or reads
// it as a record body without knowing its type. Member types: bool, the
// integers of FieldType's table, float, double, std::string, std::wstring,
// Utils::ByteArray, EnumValue, any SmartEnum, a nested record, and
// std::vector of a simple type (std::vector<bool> included) or of a record.
//
// A record belongs to whoever made it and is used on one thread at a time.
// Its description is made on first use and kept in a process-wide cache
// (DefaultMetaCache) whose map operations are locked, so records of one type
// may ask for it on any thread.

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformMutex.h"
#include "Utils/ByteArray.h"
#include "ZevMeta/ZevMetaInfo.h"

#include <boost/make_shared.hpp>
#include <boost/optional.hpp>

#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace ZevMeta
{
    class ObjectBase
    {
    public:
        virtual InfoPtr MetaInfoFromCache(const std::string& typeName) const = 0;
        virtual void MetaInfoToCache(InfoPtr info) const = 0;
        virtual InfoPtr MakeMetaInfo() const = 0;
        virtual ~ObjectBase() = default;

        // A record's own text for dumps; none by default.
        virtual boost::optional<std::wstring> CustomToString() const { return boost::none; }

        // The description of the record's dynamic type: from the cache, or
        // made now and offered to the cache (which keeps the first one stored).
        InfoPtr MetaInfo() const;

        // Sets every described field to its empty value.
        void Clear();

        // The indented text dump (or CustomToString, when it gives one).
        std::wstring ToString() const;

    protected:
        ObjectBase() = default;
        ObjectBase(const ObjectBase&) = default;
        ObjectBase& operator=(const ObjectBase&) = default;
    };

    inline InfoPtr ExtractMetaInfo(const ObjectBase& obj)
    {
        return obj.MetaInfo();
    }

    // The process-wide description cache: only grows, lives until exit.
    class DefaultMetaCache
    {
    public:
        static InfoPtr Get(const std::string& typeName);
        static void Put(InfoPtr info);

    private:
        static Platform::Mutex m_mutex;
        static std::map<std::string, InfoPtr> m_infos;
    };

    template<class TCache>
    class ObjectBaseCached : public ObjectBase
    {
    public:
        InfoPtr MetaInfoFromCache(const std::string& typeName) const override { return TCache::Get(typeName); }
        void MetaInfoToCache(InfoPtr info) const override { TCache::Put(std::move(info)); }
    };

    using Object = ObjectBaseCached<DefaultMetaCache>;

    // ------------------------------------------------------------------
    // Member types and their ids.

    template<class T>
    constexpr FieldType::Type FieldType::GetTypeEnumValue()
    {
        if constexpr (std::is_same_v<T, bool>) return tBool;
        else if constexpr (std::is_same_v<T, unsigned char>) return tUInt8;
        else if constexpr (std::is_same_v<T, short>) return tInt16;
        else if constexpr (std::is_same_v<T, int>) return tInt32;
        else if constexpr (std::is_same_v<T, long>) return tInt64;
        else if constexpr (std::is_same_v<T, unsigned short>) return tUInt16;
        else if constexpr (std::is_same_v<T, unsigned int>) return tUInt32;
        else if constexpr (std::is_same_v<T, unsigned long>) return tUInt64;
        else if constexpr (std::is_same_v<T, float>) return tFloat;
        else if constexpr (std::is_same_v<T, double>) return tDouble;
        else if constexpr (std::is_same_v<T, std::string>) return tString;
        else if constexpr (std::is_same_v<T, std::wstring>) return tWString;
        else if constexpr (std::is_same_v<T, Utils::ByteArray>) return tByteArray;
        else if constexpr (std::is_same_v<T, EnumValue>) return tEnumValue;
        else if constexpr (std::is_base_of_v<SmartEnum, T>) return tSmartEnum;
        else if constexpr (std::is_base_of_v<IArray, T>) return tVector;
        else static_assert(sizeof(T) == 0, "not a described member type");
    }

    // std::vector<bool> packs its items into bits, so an item has no address
    // of its own. BoolItemCell stands in for one: Load(i) writes the item
    // loaded before back into the vector and hands out a bool holding item i.
    // A processor reads or writes the item through that pointer during its
    // callback; the write lands in the vector at the next Load, at Store (taken
    // before every resize) or when the cell goes, and the walk drops its
    // IArray right after VectorEnd. No processor looks at a vector's items
    // from VectorEnd, so every item is in place when anyone reads it.
    class BoolItemCell
    {
    public:
        explicit BoolItemCell(std::vector<bool>* p) : m_vec(p) {}
        ~BoolItemCell() { Store(); }

        BoolItemCell(const BoolItemCell&) = delete;
        BoolItemCell& operator=(const BoolItemCell&) = delete;

        bool* Load(std::size_t index)
        {
            Store();
            m_value = (*m_vec)[index];
            m_loaded = true;
            m_index = index;
            return &m_value;
        }

        // Writes only a changed item: a writer walks records it must not
        // change, and reading an item through the cell leaves it as it was.
        void Store()
        {
            if (!m_loaded) return;
            m_loaded = false;
            if ((*m_vec)[m_index] != m_value) (*m_vec)[m_index] = m_value;
        }

    private:
        std::vector<bool>* m_vec;
        bool m_loaded = false;
        std::size_t m_index = 0;
        bool m_value = false;
    };

    // The items of every other vector are addressable in place.
    template<class T>
    struct NoItemCell
    {
        explicit NoItemCell(std::vector<T>*) {}
        void Store() {}
    };

    // The IArray over one std::vector<T> member, which it does not own.
    template<class T>
    class ArrayT : public IArray
    {
        static constexpr bool c_isBool = std::is_same_v<T, bool>;

    public:
        static constexpr bool c_isObj = std::is_base_of_v<ObjectBase, T>;

        explicit ArrayT(std::vector<T>* p) : m_vec(p), m_cell(p)
        {
            ESS_ASSERT(p != 0);
        }

        std::size_t Size() const override { return m_vec->size(); }

        void Resize(std::size_t size) override
        {
            m_cell.Store();
            m_vec->resize(size);
        }

        void* At(std::size_t index) override
        {
            if (index >= m_vec->size()) ESS_HALT(L"index < m_vec.size()");
            if constexpr (c_isBool) return m_cell.Load(index);
            else return &(*m_vec)[index];
        }

        ObjectBase* AtObj(std::size_t index) override
        {
            if constexpr (!c_isObj)
            {
                ESS_ASSERT(c_isObj);
                return nullptr;
            }
            else
            {
                ObjectBase* pRes = static_cast<T*>(At(index));
                ESS_ASSERT(pRes != 0);
                return pRes;
            }
        }

    private:
        std::vector<T>* m_vec;
        std::conditional_t<c_isBool, BoolItemCell, NoItemCell<T>> m_cell;
    };

    // Builds the FieldType of a member type at compile time.
    struct InfoTypeExtractor
    {
        template<class T>
        struct IsVector : std::false_type {};
        template<class T, class A>
        struct IsVector<std::vector<T, A>> : std::true_type {};

        struct SmartEnumType
        {
            template<class T>
            static FieldType Get()
            {
                return FieldType(FieldType::tSmartEnum,
                                 boost::make_shared<const EnumMetaInfo>(
                                     EnumMetaInfo{&T::RawInfo(), typeid(T).name(), &ToSmartEnum<T>}));
            }

            template<class T>
            static SmartEnum* ToSmartEnum(void* p)
            {
                return static_cast<T*>(p);
            }
        };

        struct ObjType
        {
            template<class T>
            static FieldType Get(const T* p)
            {
                ESS_ASSERT(p != 0);
                return FieldType(FieldType::tComplexType,
                                 [](void* m) -> ObjectBase* { return static_cast<T*>(m); },
                                 ExtractMetaInfo(*p));
            }
        };

        // The type of a member; p is the member, or for vector items null.
        template<class T>
        static FieldType GetT(const T* p)
        {
            if constexpr (std::is_base_of_v<ObjectBase, T>)
            {
                if (p != nullptr) return ObjType::Get(p);
                T item;     // an item type is described from a cleared temporary
                item.Clear();
                return ObjType::Get(&item);
            }
            else if constexpr (std::is_base_of_v<SmartEnum, T>)
            {
                return SmartEnumType::Get<T>();
            }
            else if constexpr (IsVector<T>::value)
            {
                using Item = typename T::value_type;
                return FieldType(FieldType::tVector, GetT<Item>(nullptr),
                                 [](void* m) -> boost::shared_ptr<IArray> {
                                     return boost::make_shared<ArrayT<Item>>(static_cast<T*>(m));
                                 });
            }
            else
            {
                return FieldType(FieldType::GetTypeEnumValue<T>());
            }
        }
    };

    template<class M>
    void Info::Add(const std::string& name, const M* pMember)
    {
        const auto offset = reinterpret_cast<const char*>(pMember) - reinterpret_cast<const char*>(m_sample);
        m_fields.push_back(Field{name, InfoTypeExtractor::GetT<M>(pMember), offset});
    }
}
