#pragma once
// ZevMeta::DispatchMeta: the generic walk over the described fields of a
// record. It calls a processor's callbacks in a fixed order, which the clear
// and dump processors and the record body writer and reader rely on:
//
//   RootBegin(record, info)
//     [base description: Begin(), its fields, End(L"")]
//     per field, in declaration order:
//       ids 0..14  FieldSimple(field, T*)
//       id 15      VectorBegin(v); then, with the size read after it,
//                  per item VectorItemSimple(v, i, T*) for simple items, or
//                  Begin(), the item's fields, VectorItemComplexEnd(v, i)
//                  for record items; then VectorEnd(v)
//       id 16      FieldComplex(field, nested) and, when it answers true,
//                  the nested fields and End(L"")
//   End(L"")
//
// A processor implements every callback (as an empty one where it means
// nothing): RootBegin, Begin, End, FieldSimple<T>, FieldComplex, VectorBegin,
// VectorItemSimple<T>, VectorItemComplexEnd, VectorEnd. Exceptions thrown by
// callbacks pass through unchanged. The walk keeps no state between calls;
// it runs on the caller's thread.

#include "ESS/ErrorsSubsystem.h"
#include "ZevMeta/TypedCall.h"
#include "ZevMeta/ZevMetaObject.h"

#include <cstddef>
#include <string>

namespace ZevMeta
{
    struct DispatchedField
    {
        ObjectBase* m_obj;
        const Field& m_field;
    };

    struct DispatchedVector
    {
        ObjectBase* m_obj;
        const Field& m_field;
        boost::shared_ptr<IArray> m_vector;
    };

    template<class P>
    class MetaDispatcher
    {
    public:
        // The call context of a field handler.
        struct CallForField
        {
            P& m_proc;
            const DispatchedField& m_field;

            template<class T>
            static void Call(void* p, const CallForField& c)
            {
                c.m_proc.FieldSimple(c.m_field, static_cast<T*>(p));
            }
        };

        // The call context of a vector item handler.
        struct CallForArrItem
        {
            P& m_proc;
            const DispatchedVector& m_vector;
            std::size_t m_index;

            template<class T>
            static void Call(void* p, const CallForArrItem& c)
            {
                c.m_proc.VectorItemSimple(c.m_vector, c.m_index, static_cast<T*>(p));
            }
        };

        using TypedCallField = TypedCall<CallForField>;
        using TypedCallArr = TypedCall<CallForArrItem>;

        explicit MetaDispatcher(P& proc) : m_proc(proc) {}

        void Do(ObjectBase* pObj, const InfoPtr& info, bool withBase)
        {
            DoImpl(pObj, info, withBase);
        }

    private:
        void DoImpl(ObjectBase* pObj, const InfoPtr& info, bool withBase)
        {
            ESS_ASSERT(pObj && info);

            if (withBase && info->Base())
            {
                m_proc.Begin();
                DoImpl(pObj, info->Base(), true);
                m_proc.End(std::wstring());
            }

            char* const base = reinterpret_cast<char*>(pObj);
            for (const Field& f : info->Fields())
            {
                void* const p = base + f.m_offset;
                const FieldType& type = f.m_type;
                const DispatchedField field{pObj, f};

                if (FieldType::IsSimple(type.m_type))
                {
                    TypedCallField::Dispatch(type.m_type, p, CallForField{m_proc, field});
                }
                else if (type.m_type == FieldType::tSmartEnum)
                {
                    SmartEnum* e = type.m_enumInfo->m_toSmartEnum(p);
                    TypedCallField::Dispatch(FieldType::tSmartEnum, e, CallForField{m_proc, field});
                }
                else if (type.m_type == FieldType::tVector)
                {
                    DoVector(pObj, f, p);
                }
                else if (type.m_type == FieldType::tComplexType)
                {
                    ObjectBase* child = type.m_objExtract(p);
                    if (m_proc.FieldComplex(field, child))
                    {
                        DoImpl(child, child->MetaInfo(), true);
                        m_proc.End(std::wstring());
                    }
                }
                else
                {
                    ESS_ASSERT(false && "Bad type");
                }
            }
        }

        void DoVector(ObjectBase* pObj, const Field& f, void* p)
        {
            const FieldType& type = f.m_type;
            const std::int32_t itemId = type.m_itemType->m_type;     // "px != 0" without one
            boost::shared_ptr<IArray> arr = type.m_makeArray(p);
            ESS_ASSERT(arr != 0);

            const DispatchedVector v{pObj, f, arr};
            m_proc.VectorBegin(v);

            const std::size_t n = arr->Size();     // a processor may resize it in VectorBegin
            for (std::size_t i = 0; i < n; ++i)
            {
                if (FieldType::IsSimple(itemId))
                {
                    TypedCallArr::Dispatch(itemId, arr->At(i), CallForArrItem{m_proc, v, i});
                }
                else
                {
                    ObjectBase* child = arr->AtObj(i);
                    m_proc.Begin();
                    DoImpl(child, child->MetaInfo(), true);
                    m_proc.VectorItemComplexEnd(v, i);
                }
            }
            m_proc.VectorEnd(v);
        }

        P& m_proc;
    };

    template<class P>
    void DispatchMeta(ObjectBase* pObj, P& proc, bool withBase)
    {
        ESS_ASSERT(pObj != 0);
        const InfoPtr info = pObj->MetaInfo();
        ESS_ASSERT(info);
        proc.RootBegin(pObj, info);
        MetaDispatcher<P>(proc).Do(pObj, info, withBase);
        proc.End(std::wstring());
    }
}
