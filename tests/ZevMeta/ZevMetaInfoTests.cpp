// Record reflection: the wire type id of every member kind, the description
// cache, the order in which the walk calls a processor (base, nested records,
// vectors of values and of records, resizing in VectorBegin, skipping a
// nested record) and the fatal checks of descriptions, arrays and dispatch.

#include "SampleRecords.h"
#include "Support/DeathTest.h"
#include "ZevMeta/ZevMetaDispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace
{
    using namespace SampleRecords;
    using ZevMeta::FieldType;
    using testing::ElementsAre;

    // Records each callback as one line.
    class RecordingProcessor
    {
    public:
        std::vector<std::string> m_calls;
        // The answer FieldComplex gives: false makes the walk pass over the nested record.
        bool m_enterNested = true;
        // SIZE_MAX means leave the size alone; any other number, 0 included, is applied in
        // VectorBegin.
        std::size_t m_resizeTo = SIZE_MAX;

        // Stands in for Begin on the outermost record, so the log of a whole walk has one End more
        // than the Begins alone would explain.
        void RootBegin(const ZevMeta::ObjectBase*, const ZevMeta::InfoPtr& info)
        {
            m_calls.push_back("RootBegin " + info->ReadableTypeName());
        }
        void Begin() { m_calls.push_back("Begin"); }
        // The suffix is appended without a separator, so a plain "End" in an expected list also
        // proves that the suffix was empty.
        void End(const std::wstring& suffix) { m_calls.push_back("End" + std::string(suffix.begin(), suffix.end())); }

        // Logs the static type T that the dispatcher chose, not the value. The expected lists
        // thereby check that a wire type id leads to the right C++ type.
        template<class T>
        void FieldSimple(const ZevMeta::DispatchedField& f, T*)
        {
            m_calls.push_back("Field " + f.m_field.m_name + " " + typeid(T).name());
        }

        // The return value steers the walk: true enters the nested record, false goes on with the
        // next field.
        bool FieldComplex(const ZevMeta::DispatchedField& f, ZevMeta::ObjectBase*)
        {
            m_calls.push_back("Complex " + f.m_field.m_name);
            return m_enterNested;
        }

        // The size is logged before any resize, so a list can show the old size here and the new
        // number of items after it.
        void VectorBegin(const ZevMeta::DispatchedVector& v)
        {
            m_calls.push_back("VectorBegin " + v.m_field.m_name + " " + std::to_string(v.m_vector->Size()));
            if (m_resizeTo != SIZE_MAX) v.m_vector->Resize(m_resizeTo);
        }

        template<class T>
        void VectorItemSimple(const ZevMeta::DispatchedVector&, std::size_t i, T*)
        {
            m_calls.push_back("Item " + std::to_string(i) + " " + typeid(T).name());
        }

        // Closes an item that is itself a record; simple values are logged by VectorItemSimple and
        // get no closing call.
        void VectorItemComplexEnd(const ZevMeta::DispatchedVector&, std::size_t i)
        {
            m_calls.push_back("ItemEnd " + std::to_string(i));
        }

        void VectorEnd(const ZevMeta::DispatchedVector& v) { m_calls.push_back("VectorEnd " + v.m_field.m_name); }
    };

    // Takes the processor by value, so each walk logs into its own copy and the caller's settings
    // stay as they were. The log is read from that copy once the walk has returned.
    std::vector<std::string> Walk(ZevMeta::ObjectBase& record, RecordingProcessor proc = RecordingProcessor())
    {
        ZevMeta::DispatchMeta(&record, proc, true);
        return proc.m_calls;
    }

    // The raw name, in the same spelling the processor logs, so expected and actual lines agree
    // whatever the compiler's naming scheme is.
    std::string Name(const std::type_info& t)
    {
        return t.name();
    }

    TEST(ZevMetaInfoTest, EveryMemberKindHasItsWireTypeId)
    {
        const AllTypes record;
        const ZevMeta::InfoPtr info = record.MetaInfo();
        std::vector<int> ids;
        // AllTypes declares its members in the order of the ids, so the list must count from 0 to
        // 16 without a gap. A renumbered kind or a reordered member breaks it.
        for (const ZevMeta::Field& f : info->Fields()) ids.push_back(f.m_type.m_type);
        EXPECT_THAT(ids, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));

        const auto& fields = info->Fields();
        // Fields 14, 15 and 16 are m_colour, m_vector and m_nested. Each kind fills a different
        // part of its type: the enumeration's table, the item type, or the description of the
        // nested record.
        EXPECT_EQ(fields[14].m_type.m_enumInfo->m_typeName, Name(typeid(Colour)));
        EXPECT_EQ(fields[14].m_type.m_enumInfo->m_rawInfo, &Colour::RawInfo());
        EXPECT_EQ(fields[15].m_type.m_itemType->m_type, FieldType::tInt32);
        EXPECT_EQ(fields[16].m_type.m_complexType->TypeName(), Name(typeid(Text)));
        EXPECT_EQ(fields[2].m_name, "m_i16");
        // Offsets count from the ObjectBase part of the record, not from the start of the class.
        // The cast matters, since the two addresses need not be equal.
        EXPECT_EQ(fields[2].m_offset, reinterpret_cast<const char*>(&record.m_i16) -
                                          reinterpret_cast<const char*>(static_cast<const ZevMeta::ObjectBase*>(&record)));
        EXPECT_EQ(FieldType::GetTypeEnumValue<ZevMeta::ArrayT<int>>(), FieldType::tVector);
    }

    TEST(ZevMetaInfoTest, DescriptionIsMadeOnceAndShared)
    {
        // A class local to the test has a type name no other test can have put into the cache. The
        // first lookup below therefore finds nothing, provided this test has not already run in
        // the same process.
        class Cached : public ZevMeta::Object
        {
        public:
            int m_value = 0;
            ZevMeta::InfoPtr MakeMetaInfo() const override
            {
                auto info = boost::make_shared<ZevMeta::Info>(this);
                info->Add("m_value", &m_value);
                return info;
            }
        };

        const std::string key = typeid(Cached).name();
        EXPECT_FALSE(ZevMeta::DefaultMetaCache::Get(key));
        const Cached a;
        const Cached b;
        const ZevMeta::InfoPtr first = a.MetaInfo();
        EXPECT_EQ(ZevMeta::DefaultMetaCache::Get(key), first);
        // A second record of the same type gets the very same object, so the description must not
        // depend on which record it was made from.
        EXPECT_EQ(b.MetaInfo(), first);
        EXPECT_EQ(first->ReadableTypeName(), Platform::FormatTypeidName(key.c_str()));
    }

    TEST(ZevMetaInfoTest, ThreadsThatMissTogetherEachGetADescription)
    {
        class Raced : public ZevMeta::Object
        {
        public:
            std::string m_text;
            ZevMeta::InfoPtr MakeMetaInfo() const override
            {
                auto info = boost::make_shared<ZevMeta::Info>(this);
                info->Add("m_text", &m_text);
                return info;
            }
        };

        std::vector<ZevMeta::InfoPtr> got(4);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < got.size(); ++i)
        {
            // Each thread writes only its own slot, and the vector already has its final size, so
            // no lock is needed. The index is captured by value because the loop goes on changing
            // it.
            threads.emplace_back([&got, i] { got[i] = Raced().MetaInfo(); });
        }
        // Joining comes before reading got: it ends the writes and makes them visible to this
        // thread.
        for (std::thread& t : threads) t.join();
        const ZevMeta::InfoPtr cached = ZevMeta::DefaultMetaCache::Get(typeid(Raced).name());
        ASSERT_TRUE(cached);
        // The pointers are not compared with each other, since threads that miss at the same time
        // may each make a description. It is enough that each one is complete; later calls return
        // the cached one.
        for (const ZevMeta::InfoPtr& info : got)
        {
            ASSERT_TRUE(info);
            EXPECT_EQ(info->Fields().size(), 1u);
        }
        EXPECT_EQ(Raced().MetaInfo(), cached);
    }

    TEST(ZevMetaInfoTest, InheritedDescriptionIsMadeAgainOnEveryCall)
    {
        const Undescribed record;
        // Text's MakeMetaInfo describes its own this, so the result bears the name of Text, and a
        // lookup under Undescribed keeps missing. Both results are held at once, so the second
        // can't reuse the address of a freed first one.
        const ZevMeta::InfoPtr first = record.MetaInfo();
        const ZevMeta::InfoPtr second = record.MetaInfo();
        EXPECT_NE(first, second);
        EXPECT_EQ(first->TypeName(), Name(typeid(Text)));
        EXPECT_FALSE(ZevMeta::DefaultMetaCache::Get(typeid(Undescribed).name()));
        EXPECT_TRUE(ZevMeta::DefaultMetaCache::Get(typeid(Text).name()));
    }

    TEST(ZevMetaWalkTest, VisitsFieldsInDeclarationOrder)
    {
        Tunnel::Data data;
        // m_id is declared as std::int64_t but expected as long, which holds on platforms where
        // the two are the same type.
        EXPECT_THAT(Walk(data), ElementsAre("RootBegin SampleRecords::Tunnel::Data",
                                            "Field m_id " + Name(typeid(long)),
                                            "Field m_strData " + Name(typeid(std::string)),
                                            "Field m_binData " + Name(typeid(Utils::ByteArray)), "End"));

        Empty empty;
        EXPECT_THAT(Walk(empty), ElementsAre("RootBegin SampleRecords::Empty", "End"));
    }

    TEST(ZevMetaWalkTest, BaseFieldsComeFirstAndNestedRecordsAreEntered)
    {
        Example example;
        example.m_values = {7, 8};
        // The base's fields stand between Begin and End. A nested record is announced by Complex
        // instead of Begin, but closes with End as well.
        EXPECT_THAT(Walk(example),
                    ElementsAre("RootBegin SampleRecords::Example", "Begin", "Field m_flag " + Name(typeid(bool)), "End",
                                "Field m_count " + Name(typeid(unsigned short)), "Complex m_nested",
                                "Field m_text " + Name(typeid(std::string)), "End", "VectorBegin m_values 2",
                                "Item 0 " + Name(typeid(int)), "Item 1 " + Name(typeid(int)), "VectorEnd m_values",
                                "End"));

        // Refusing the nested record drops its End together with its fields, so a processor that
        // returns false must not wait for a closing call.
        RecordingProcessor skipNested;
        skipNested.m_enterNested = false;
        example.m_values.clear();
        EXPECT_THAT(Walk(example, skipNested),
                    ElementsAre("RootBegin SampleRecords::Example", "Begin", "Field m_flag " + Name(typeid(bool)), "End",
                                "Field m_count " + Name(typeid(unsigned short)), "Complex m_nested",
                                "VectorBegin m_values 0", "VectorEnd m_values", "End"));
    }

    TEST(ZevMetaWalkTest, RecordItemsAreBlocksWithoutEnd)
    {
        Lists lists;
        lists.m_items.resize(2);
        lists.m_names = {"a"};
        const std::string l = Name(typeid(long));
        const std::string s = Name(typeid(std::string));
        const std::string b = Name(typeid(Utils::ByteArray));
        // A record in a vector opens with Begin but closes with ItemEnd and its index, never with
        // End. A processor that tracks depth must step back in VectorItemComplexEnd.
        EXPECT_THAT(Walk(lists),
                    ElementsAre("RootBegin SampleRecords::Lists", "VectorBegin m_items 2", "Begin", "Field m_id " + l,
                                "Field m_strData " + s, "Field m_binData " + b, "ItemEnd 0", "Begin",
                                "Field m_id " + l, "Field m_strData " + s, "Field m_binData " + b, "ItemEnd 1",
                                "VectorEnd m_items", "VectorBegin m_names 1", "Item 0 " + s, "VectorEnd m_names",
                                "VectorBegin m_empties 0", "VectorEnd m_empties", "End"));
    }

    TEST(ZevMetaWalkTest, SizeIsTakenAfterVectorBegin)
    {
        Numbers numbers;
        numbers.m_values = {1};
        RecordingProcessor resizing;
        resizing.m_resizeTo = 3;
        const std::string i = Name(typeid(int));
        // VectorBegin sees size 1 and resizes to 3, after which items 0 to 2 are visited. This
        // lets a processor that reads data set the size first and then fill the items one by one.
        EXPECT_THAT(Walk(numbers, resizing), ElementsAre("RootBegin SampleRecords::Numbers", "VectorBegin m_values 1",
                                                         "Item 0 " + i, "Item 1 " + i, "Item 2 " + i,
                                                         "VectorEnd m_values", "End"));
        EXPECT_EQ(numbers.m_values.size(), 3u);
    }

    // A vector of enumerations is not supported: its items are taken as records.
    class Colours : public ZevMeta::Object
    {
    public:
        std::vector<Colour> m_colours;
        ZevMeta::InfoPtr MakeMetaInfo() const override
        {
            auto info = boost::make_shared<ZevMeta::Info>(this);
            info->Add("m_colours", &m_colours);
            return info;
        }
    };

    // The condition's text serves both to label the case and to match the output. It must fill the
    // whole line between the two markers, so a short one such as "fn" can't match inside a longer
    // condition.
    TestSupport::DeathCase Asserts(const std::string& text, std::function<void()> fn)
    {
        return {text, std::move(fn), SIGTERM, testing::HasSubstr(">>>\n" + text + "\n<<<\n")};
    }

    TEST(ZevMetaInfoDeathTest, MisuseIsFatal)
    {
        TestSupport::ExpectDeaths({
            Asserts("pObj != 0", [] { ZevMeta::Info info(static_cast<const Text*>(nullptr)); }),
            Asserts("m_type == tSmartEnum", [] { FieldType(FieldType::tInt32, boost::shared_ptr<const ZevMeta::EnumMetaInfo>()); }),
            Asserts("t == tComplexType", [] {
                // The extractor is never called; it is there so that the wrong type id is the only
                // thing amiss.
                FieldType(FieldType::tInt32, [](void*) -> ZevMeta::ObjectBase* { return nullptr; }, Text().MetaInfo());
            }),
            Asserts("m_complexType && m_objExtract", [] {
                // Now the id is right and the extractor is empty, so the next check is the one
                // that fails.
                FieldType(FieldType::tComplexType, FieldType::ObjectExtractFn(), Text().MetaInfo());
            }),
            Asserts("t == tVector", [] { FieldType(FieldType::tInt32, FieldType(FieldType::tInt32), FieldType::MakeArrayFn()); }),
            Asserts("fn", [] { FieldType(FieldType::tVector, FieldType(FieldType::tInt32), FieldType::MakeArrayFn()); }),
            Asserts("index < m_vec.size()", [] {
                // With two items the valid indexes are 0 and 1, which makes 2 the first one
                // outside.
                std::vector<int> v(2);
                ZevMeta::ArrayT<int>(&v).At(2);
            }),
            Asserts("c_isObj", [] {
                std::vector<int> v(1);
                ZevMeta::ArrayT<int>(&v).AtObj(0);
            }),
            Asserts("p != 0", [] { ZevMeta::ArrayT<int>(nullptr); }),
            Asserts("c_isObj", [] {
                Colours c;
                // One item is needed: an empty vector would give the walk nothing to fetch as a
                // record, and the check would not be reached.
                c.m_colours.resize(1);
                RecordingProcessor proc;
                ZevMeta::DispatchMeta(&c, proc, true);
            }),
            {"Can't dispatch type", [] {
                 int value = 0;
                 Text t;
                 RecordingProcessor proc;
                 // The field itself is a valid 32-bit integer. Dispatch goes by the number passed
                 // to it, 99, which belongs to none of the member kinds.
                 const ZevMeta::Field f{"x", FieldType(FieldType::tInt32), 0};
                 using Call = ZevMeta::MetaDispatcher<RecordingProcessor>::CallForField;
                 ZevMeta::TypedCall<Call>::Dispatch(99, &value, Call{proc, ZevMeta::DispatchedField{&t, f}});
             },
             SIGTERM, testing::HasSubstr(">>>\nCan't dispatch type 99\n<<<\n")},
        });
    }
}
