// Clearing a record and its text dump: every field back to its empty value
// (storage of byte arrays kept, vectors emptied, nested records cleared), and
// the dump's layout and value texts byte for byte.

#include "SampleRecords.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    using namespace SampleRecords;

    // Supplies its own text through CustomToString. A returned value replaces the type line,
    // braces and fields of the dump, so m_value is listed in the description yet appears in none
    // of the expected texts.
    class Custom : public ZevMeta::Object
    {
    public:
        int m_value = 0;
        ZevMeta::InfoPtr MakeMetaInfo() const override
        {
            auto info = boost::make_shared<ZevMeta::Info>(this);
            info->Add("m_value", &m_value);
            return info;
        }
        boost::optional<std::wstring> CustomToString() const override { return std::wstring(L"<custom>"); }
    };

    // Puts a record with its own text before an ordinary one, so a single dump shows both forms a
    // nested record can take.
    class HoldsCustom : public ZevMeta::Object
    {
    public:
        Custom m_custom;
        Text m_text;
        ZevMeta::InfoPtr MakeMetaInfo() const override
        {
            auto info = boost::make_shared<ZevMeta::Info>(this);
            info->Add("m_custom", &m_custom);
            info->Add("m_text", &m_text);
            return info;
        }
    };

    // Both integers start at 5, not 0, so a test can tell a cleared field from an untouched one.
    // Clearing stops at the enumeration between them, which has no entry for 0.
    class WithNoZero : public ZevMeta::Object
    {
    public:
        int m_before = 5;
        NoZero m_kind;
        int m_after = 5;
        ZevMeta::InfoPtr MakeMetaInfo() const override
        {
            auto info = boost::make_shared<ZevMeta::Info>(this);
            info->Add("m_before", &m_before);
            info->Add("m_kind", &m_kind);
            info->Add("m_after", &m_after);
            return info;
        }
    };

    // Returns n bytes counting up from 0; the cast to a byte would start again at 0 after 255. The
    // constructor argument only sets storage aside and the length grows with each Append, which is
    // why Filled(21) dumps as [21] and not as 42.
    Utils::ByteArray Filled(std::size_t n)
    {
        Utils::ByteArray b(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto v = static_cast<Platform::byte>(i);
            b.Append(&v, 1, false);
        }
        return b;
    }

    TEST(ZevMetaToStringTest, DataRecordDumpsAsFiveLines)
    {
        Tunnel::Data data;
        data.m_id = 7;
        data.m_strData = "hi";
        const Platform::byte bytes[] = {0x01, 0x02, 0xff};
        data.m_binData = Utils::ByteArray(bytes, 3);
        // Each byte is written as two digits and a blank, so a blank also stands before the
        // closing quote. Members are indented by three blanks, while the type line and the last
        // brace are not indented.
        EXPECT_EQ(data.ToString(), L"type = SampleRecords::Tunnel::Data: {\n"
                                   L"   m_id: 7\n"
                                   L"   m_strData: \"hi\"\n"
                                   L"   m_binData: [3] \"01 02 ff \"\n"
                                   L"}\n");

        // A record without members keeps both braces, with no blank line between them.
        EXPECT_EQ(Empty().ToString(), L"type = SampleRecords::Empty: {\n}\n");
    }

    TEST(ZevMetaToStringTest, NestedRecordsVectorsAndBaseBlocks)
    {
        Example example;
        example.m_flag = true;
        example.m_count = 3;
        example.m_nested.m_text = "ab";
        example.m_values = {1, 2};
        // The base comes first as a block without a name, one level deeper than the record's own
        // members. A nested record opens its brace on the line of its name. A vector carries its
        // size in the header, and a comma follows each item but the last.
        EXPECT_EQ(example.ToString(), L"type = SampleRecords::Example: {\n"
                                      L"   {\n"
                                      L"      m_flag: true\n"
                                      L"   }\n"
                                      L"   m_count: 3\n"
                                      L"   m_nested:    {\n"
                                      L"      m_text: \"ab\"\n"
                                      L"   }\n"
                                      L"   m_values[2]: [\n"
                                      L"      1,\n"
                                      L"      2\n"
                                      L"   ]\n"
                                      L"}\n");

        Lists lists;
        lists.m_items.resize(2);
        lists.m_items[1].m_id = -4;
        // Records in a vector are unnamed blocks, separated by a comma after the closing brace. An
        // empty vector still prints both brackets on lines of their own, and a byte array that was
        // never filled prints as [0] with empty quotes.
        EXPECT_EQ(lists.ToString(), L"type = SampleRecords::Lists: {\n"
                                    L"   m_items[2]: [\n"
                                    L"      {\n"
                                    L"         m_id: 0\n"
                                    L"         m_strData: \"\"\n"
                                    L"         m_binData: [0] \"\"\n"
                                    L"      },\n"
                                    L"      {\n"
                                    L"         m_id: -4\n"
                                    L"         m_strData: \"\"\n"
                                    L"         m_binData: [0] \"\"\n"
                                    L"      }\n"
                                    L"   ]\n"
                                    L"   m_names[0]: [\n"
                                    L"   ]\n"
                                    L"   m_empties[0]: [\n"
                                    L"   ]\n"
                                    L"}\n");
    }

    TEST(ZevMetaToStringTest, ValueTexts)
    {
        AllTypes r;
        r.m_bool = true;
        r.m_u8 = 65;
        r.m_i16 = -300;
        r.m_i32 = -7;
        // Outside the 32-bit range, so narrowing a long to an int on the way to the text would
        // show up as another number.
        r.m_i64 = -5000000000;
        r.m_u16 = 65535;
        r.m_u32 = 4000000000u;
        r.m_u64 = 18446744073709551615ul;
        r.m_float = 1.5f;
        r.m_double = 1e-7;
        // A quote, a line feed and a byte above 127 in one text. The dump escapes none of them:
        // the expected text really breaks the line inside the quotes.
        r.m_string = std::string("q\"\n\xff", 4);
        r.m_wstring = L"w\"";
        r.m_bytes = Filled(21);
        r.m_enumValue = ZevMeta::EnumValue(-2);
        r.m_colour = Colour::Blue;
        r.m_nested.m_text = "t";
        // This relies on plain char being signed. Where it is unsigned, the same widening would
        // give 255 and the expected text would have to change.
        const std::wstring ff(1, static_cast<wchar_t>(-1));     // the byte 0xff, sign-extended
        // An unsigned char prints as a number (65, not the letter A), and an enumeration by its
        // name. Of the 21 bytes the first 20 are shown, 00 to 13, followed by three dots, while
        // the bracket keeps the full length.
        EXPECT_EQ(r.ToString(), L"type = SampleRecords::AllTypes: {\n"
                                L"   m_bool: true\n"
                                L"   m_u8: 65\n"
                                L"   m_i16: -300\n"
                                L"   m_i32: -7\n"
                                L"   m_i64: -5000000000\n"
                                L"   m_u16: 65535\n"
                                L"   m_u32: 4000000000\n"
                                L"   m_u64: 18446744073709551615\n"
                                L"   m_float: 1.5\n"
                                L"   m_double: 1e-07\n"
                                L"   m_string: \"q\"\n" + ff + L"\"\n"
                                L"   m_wstring: \"w\"\"\n"
                                L"   m_bytes: [21] \"00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 ...\"\n"
                                L"   m_enumValue: -2\n"
                                L"   m_colour: Blue\n"
                                L"   m_vector[0]: [\n"
                                L"   ]\n"
                                L"   m_nested:    {\n"
                                L"      m_text: \"t\"\n"
                                L"   }\n"
                                L"}\n");

        Tunnel::Data twenty;
        twenty.m_binData = Filled(20);
        // Exactly 20 bytes still fit: all are shown without dots, so shortening starts at 21.
        EXPECT_NE(twenty.ToString().find(L"[20] \"00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 \""),
                  std::wstring::npos);
    }

    TEST(ZevMetaToStringTest, CustomTextReplacesTheDump)
    {
        EXPECT_EQ(Custom().ToString(), L"<custom>");
        // The class lives in an unnamed namespace, whose spelling in a type name depends on the
        // compiler, so the expected name is computed and not written out. Widening it character by
        // character is enough for an ASCII name.
        const std::string name = Platform::FormatTypeidName(typeid(HoldsCustom).name());
        // As a member, the custom text follows the field name after one blank and gets a line
        // feed; at the top level, as checked above, it is returned without one.
        EXPECT_EQ(HoldsCustom().ToString(), L"type = " + std::wstring(name.begin(), name.end()) + L": {\n"
                                            L"   m_custom: <custom>\n"
                                            L"   m_text:    {\n"
                                            L"      m_text: \"\"\n"
                                            L"   }\n"
                                            L"}\n");
    }

    TEST(ZevMetaClearTest, EveryFieldGetsItsEmptyValue)
    {
        // Every member gets a value other than its default, so a field that Clear left out would
        // show up in the comparison of dumps below.
        AllTypes r;
        r.m_bool = true;
        r.m_u8 = 1;
        r.m_i16 = 1;
        r.m_i32 = 1;
        r.m_i64 = 1;
        r.m_u16 = 1;
        r.m_u32 = 1;
        r.m_u64 = 1;
        r.m_float = 1;
        r.m_double = 1;
        r.m_string = "s";
        r.m_wstring = L"w";
        r.m_bytes = Filled(4);
        r.m_enumValue = ZevMeta::EnumValue(3);
        r.m_colour = Colour::Green;
        r.m_vector = {1, 2};
        r.m_nested.m_text = "n";
        // The address is taken before Clear, so that the later check can tell kept storage from
        // newly allocated storage.
        const Platform::byte* storage = std::as_const(r.m_bytes).Data();

        r.Clear();
        // One comparison with a fresh record covers all listed fields. It can't tell a null byte
        // array from an empty one with storage, as both print as [0], hence the separate checks on
        // m_bytes that follow.
        EXPECT_EQ(r.ToString(), AllTypes().ToString());
        EXPECT_FALSE(r.m_bytes.IsNull());
        EXPECT_EQ(r.m_bytes.Size(), 0u);
        EXPECT_EQ(std::as_const(r.m_bytes).Data(), storage);
        EXPECT_EQ(r.m_colour.CastToInt(), 0);
        EXPECT_TRUE(r.m_vector.empty());
        EXPECT_TRUE(r.m_nested.m_text.empty());

        // The opposite case: an array that never had storage is still null afterwards, so clearing
        // does not allocate any.
        Tunnel::Data null;
        null.Clear();
        EXPECT_TRUE(null.m_binData.IsNull());
    }

    TEST(ZevMetaClearTest, VectorItemsAreNotVisited)
    {
        Lists lists;
        lists.m_items.resize(3);
        lists.m_names = {"a", "b"};
        lists.Clear();
        EXPECT_TRUE(lists.m_items.empty());
        EXPECT_TRUE(lists.m_names.empty());
    }

    TEST(ZevMetaClearTest, EnumerationWithoutZeroThrowsAfterEarlierFields)
    {
        WithNoZero r;
        // Fields are cleared in the order of the description and nothing is rolled back. After the
        // exception m_before is already 0 and m_after still holds 5, so the caller is left with a
        // half-cleared record.
        EXPECT_THROW(r.Clear(), ZevMeta::SmartEnum::ConvertionException);
        EXPECT_EQ(r.m_before, 0);
        EXPECT_EQ(r.m_after, 5);
    }
}
