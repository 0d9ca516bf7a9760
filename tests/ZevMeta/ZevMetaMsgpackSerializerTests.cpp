// The record body: exact bytes for every wire type id and for the format's
// examples, written and read back; and every way reading refuses a body
// (wrong id, missing bytes, wrong sizes, leftovers, items of the wrong kind
// or range, unreadable forms, containers, counts beyond the bytes present).

#include "SampleRecords.h"

#include "ESS/ErrorsSubsystem.h"

#include <msgpack.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace
{
    using namespace SampleRecords;
    using ZevMeta::ZevMetaMsgpackSerializer;

    // A record of one field.
    template<class T>
    class One : public ZevMeta::Object
    {
    public:
        // Deserialize fills an object that already exists, so ReadAndWriteAgain and Into
        // default-construct their record first; a record type without such a constructor works
        // with neither.
        One() = default;
        explicit One(T value) : m_value(std::move(value)) {}

        // The braces make plain numbers start at zero, so One<int>() holds 0 instead of an
        // indeterminate value.
        T m_value{};

        // The field is registered by its address, so the info describes this one object and must
        // not be used once the object is gone. One Add gives a body of one field: type id, then
        // value, with no field name or field count in the bytes.
        ZevMeta::InfoPtr MakeMetaInfo() const override
        {
            auto info = boost::make_shared<ZevMeta::Info>(this);
            info->Add("m_value", &m_value);
            return info;
        }
    };

    Tunnel::Data MakeData(long id, const std::string& text, const Utils::ByteArray& bytes)
    {
        Tunnel::Data d;
        d.m_id = id;
        d.m_strData = text;
        d.m_binData = bytes;
        return d;
    }

    // Reads body into a fresh T and writes it again: a body that reads
    // back completely writes the same bytes.
    template<class T>
    std::string ReadAndWriteAgain(const Utils::ByteArray& body)
    {
        T record;
        record.Clear();
        // Deserialize throws on a body it refuses, so a golden case that cannot be read ends the
        // test with that exception and not with a difference in hex.
        ZevMetaMsgpackSerializer::Deserialize(record, body);
        return Hex(BodyOf(record));
    }

    // The two std::function members hide the record's type, which lets cases for One<T>,
    // Tunnel::Data and Example share one vector. The write member starts from a sample object,
    // readAndWriteAgain from bytes alone.
    struct GoldenCase
    {
        std::string name;
        std::function<Utils::ByteArray()> write;
        std::function<std::string(const Utils::ByteArray&)> readAndWriteAgain;
        std::string hex;
    };

    // The lambda captures the record by value because callers pass temporaries, which are gone by
    // the time the test loop calls write. R is deduced from the sample, so the reader is
    // instantiated for the same type that is written.
    template<class R>
    GoldenCase Golden(const std::string& name, const R& record, const std::string& hex)
    {
        return {name, [record] { return BodyOf(record); }, &ReadAndWriteAgain<R>, hex};
    }

    // Fields follow each other as type id and value. A vector is a count and then items that each
    // carry their own id; a byte array is a count and then a raw block, but a count of 0 ends it,
    // so no bytes give "0c 00". A wide text is a count and then one integer per character, without
    // ids. A nested record adds nothing of its own: One<Text>() writes just the inner text, "0a
    // a0".
    TEST(ZevMetaBodyTest, GoldenBytesOfEveryTypeIdBothWays)
    {
        // Traced through the expected bytes: the flag is 00 01; 300 is 0x012c and gives 05 cd 01
        // 2c; the nested text follows directly as 0a a2 61 62; the vector of one int is 0f 01 03
        // 07.
        Example example;
        example.m_flag = true;
        example.m_count = 300;
        example.m_nested.m_text = "ab";
        example.m_values = {7};

        // The id comes from the C++ type, but the number after it takes msgpack's shortest form
        // for its value. So the short 200 is cc c8, an unsigned form, while -200 needs d1 ff 38.
        // The long -33 is one below the range of the single-byte negatives and becomes d0 df, and
        // -5000000000 does not fit 32 bits, so it takes d3 and eight bytes. Floats and doubles
        // keep their own width: ca with four bytes, cb with eight.
        const std::vector<GoldenCase> cases = {
            Golden("0 bool", One<bool>(true), "00 01"),
            Golden("1 uint8", One<unsigned char>(200), "01 cc c8"),
            Golden("2 int16", One<short>(-200), "02 d1 ff 38"),
            Golden("2 int16 positive", One<short>(200), "02 cc c8"),
            Golden("3 int32", One<int>(-1), "03 ff"),
            Golden("3 int32 positive", One<int>(128), "03 cc 80"),
            Golden("3 int32 min", One<int>(INT32_MIN), "03 d2 80 00 00 00"),
            Golden("4 int64", One<long>(-5000000000), "04 d3 ff ff ff fe d5 fa 0e 00"),
            Golden("4 int64 -33", One<long>(-33), "04 d0 df"),
            Golden("5 uint16", One<unsigned short>(300), "05 cd 01 2c"),
            Golden("6 uint32", One<unsigned int>(70000), "06 ce 00 01 11 70"),
            Golden("7 uint64", One<unsigned long>(1ul << 40), "07 cf 00 00 01 00 00 00 00 00"),
            Golden("8 float", One<float>(1.0f), "08 ca 3f 80 00 00"),
            Golden("9 double", One<double>(0.5), "09 cb 3f e0 00 00 00 00 00 00"),
            Golden("10 string", One<std::string>("ab"), "0a a2 61 62"),
            Golden("11 wstring", One<std::wstring>(L"A\u00e9"), "0b 02 41 cc e9"),
            Golden("12 bytes", One<Utils::ByteArray>(Bytes("01 02")), "0c 02 a2 01 02"),
            Golden("12 no bytes", One<Utils::ByteArray>(), "0c 00"),
            Golden("13 enum value", One<ZevMeta::EnumValue>(ZevMeta::EnumValue(-3)), "0d fd"),
            Golden("14 smart enum", One<Colour>(Colour::Blue), "0e 02"),
            Golden("15 vector", One<std::vector<int>>({1, -1}), "0f 02 03 01 03 ff"),
            Golden("15 empty vector", One<std::vector<int>>(), "0f 00"),
            Golden("15 of bool", One<std::vector<bool>>({true, false, true}), "0f 03 00 01 00 00 00 01"),
            Golden("15 of uint8", One<std::vector<unsigned char>>({200}), "0f 01 01 cc c8"),
            Golden("15 of int16", One<std::vector<short>>({-200}), "0f 01 02 d1 ff 38"),
            Golden("15 of int64", One<std::vector<long>>({-33}), "0f 01 04 d0 df"),
            Golden("15 of uint16", One<std::vector<unsigned short>>({300}), "0f 01 05 cd 01 2c"),
            Golden("15 of uint32", One<std::vector<unsigned int>>({70000}), "0f 01 06 ce 00 01 11 70"),
            Golden("15 of uint64", One<std::vector<unsigned long>>({1ul << 40}),
                   "0f 01 07 cf 00 00 01 00 00 00 00 00"),
            Golden("15 of float", One<std::vector<float>>({1.0f}), "0f 01 08 ca 3f 80 00 00"),
            Golden("15 of double", One<std::vector<double>>({0.5}), "0f 01 09 cb 3f e0 00 00 00 00 00 00"),
            Golden("15 of string", One<std::vector<std::string>>({"ab", ""}), "0f 02 0a a2 61 62 0a a0"),
            Golden("15 of wstring", One<std::vector<std::wstring>>({L"A"}), "0f 01 0b 01 41"),
            Golden("15 of bytes", One<std::vector<Utils::ByteArray>>({Bytes("01 02"), Utils::ByteArray()}),
                   "0f 02 0c 02 a2 01 02 0c 00"),
            Golden("15 of enum value", One<std::vector<ZevMeta::EnumValue>>({ZevMeta::EnumValue(-3)}),
                   "0f 01 0d fd"),
            Golden("16 nested record", One<Text>(), "0a a0"),
            Golden("worked example", example, "00 01 05 cd 01 2c 0a a2 61 62 0f 01 03 07"),
            Golden("data", MakeData(300, "abc", Bytes("78 9c")), "04 cd 01 2c 0a a3 61 62 63 0c 02 a2 78 9c"),
            Golden("empty data", MakeData(300, "", Utils::ByteArray()), "04 cd 01 2c 0a a0 0c 00"),
            Golden("record items", One<std::vector<Text>>(std::vector<Text>(2)), "0f 02 0a a0 0a a0"),
            Golden("no fields", Empty(), ""),
        };
        for (const GoldenCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            const Utils::ByteArray body = c.write();
            EXPECT_EQ(Hex(body), c.hex);
            // Reading starts from the expected hex and not from the body just written, so a
            // mistake in the writer cannot feed the reader bytes that suit it.
            EXPECT_EQ(c.readAndWriteAgain(Bytes(c.hex)), c.hex);
        }
    }

    TEST(ZevMetaBodyTest, ReadRestoresTheValues)
    {
        Tunnel::Data data;
        // An old value stands in the field so that the check on "abc" proves reading replaces the
        // text and does not append to it.
        data.m_strData = "old";
        ZevMetaMsgpackSerializer::Deserialize(data, Bytes("04 cd 01 2c 0a a3 61 62 63 0c 02 a2 78 9c"));
        EXPECT_EQ(data.m_id, 300);
        EXPECT_EQ(data.m_strData, "abc");
        EXPECT_EQ(Hex(data.m_binData), "78 9c");

        // The same object is read into again: the empty text has to remove "abc", and the count 0
        // has to drop the two bytes left by the first read.
        ZevMetaMsgpackSerializer::Deserialize(data, Bytes("04 cd 01 2c 0a a0 0c 00"));
        EXPECT_TRUE(data.m_strData.empty());
        EXPECT_TRUE(data.m_binData.IsNull());     // size 0 reads as an array without storage

        One<bool> flag;
        ZevMetaMsgpackSerializer::Deserialize(flag, Bytes("00 cc c8"));     // any non-zero byte is true
        EXPECT_TRUE(flag.m_value);

        One<float> narrowed;
        // The id 08 must match the field, yet the value after it may be a msgpack double: cb 3f e0
        // and six zero bytes is 0.5, which a float holds exactly, so the comparison needs no
        // tolerance.
        ZevMetaMsgpackSerializer::Deserialize(narrowed, Bytes("08 cb 3f e0 00 00 00 00 00 00"));
        EXPECT_EQ(narrowed.m_value, 0.5f);
    }

    // std::vector<bool> has no item addresses: every item read lands in its
    // bit, whatever the vector held before and whatever follows it.
    TEST(ZevMetaBodyTest, VectorOfBoolItemsReadIntoTheirBits)
    {
        struct Flags : ZevMeta::Object
        {
            std::vector<bool> m_flags;
            // A field behind the vector shows whether reading the items consumed exactly their
            // bytes: one byte too many or too few, and the 03 07 meant for this field is misread.
            int m_after = 0;

            ZevMeta::InfoPtr MakeMetaInfo() const override
            {
                // The order of the Add calls is the order of the fields in the body, so m_flags
                // has to be added first for the bodies below to fit.
                auto info = boost::make_shared<ZevMeta::Info>(this);
                info->Add("m_flags", &m_flags);
                info->Add("m_after", &m_after);
                return info;
            }
        };
        struct Case
        {
            std::string name;
            std::vector<bool> before;
            std::string body;
            std::vector<bool> after;
        };
        // In the first body 0f 03 announces three items, 00 01, 00 00 and 00 01 are the items with
        // their ids, and 03 07 is m_after. The earlier contents vary so that leftover bits would
        // show: five old items must shrink to two, and one old item must vanish for a count of 0.
        // In the third body cc c8 is 200, which sets the last bit to true.
        const std::vector<Case> cases = {
            {"into an empty vector", {}, "0f 03 00 01 00 00 00 01 03 07", {true, false, true}},
            {"shrinks a longer one", {false, true, true, true, true}, "0f 02 00 01 00 00 03 07", {true, false}},
            {"last item true", {false}, "0f 02 00 00 00 cc c8 03 07", {false, true}},
            {"none", {true}, "0f 00 03 07", {}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            Flags record;
            record.m_flags = c.before;
            ZevMetaMsgpackSerializer::Deserialize(record, Bytes(c.body));
            EXPECT_EQ(record.m_flags, c.after);
            EXPECT_EQ(record.m_after, 7);

            Flags written;
            written.m_flags = c.after;
            written.m_after = 7;
            Flags back;
            ZevMetaMsgpackSerializer::Deserialize(back, BodyOf(written));
            EXPECT_EQ(back.m_flags, c.after);
            EXPECT_EQ(written.m_flags, c.after);     // writing leaves the items alone
        }
    }

    // Raw headers change form with the length. Up to 31 the length sits in the header byte, a0 +
    // 31 = bf; from 32 it follows da in two bytes, and from 65536 it follows db in four. There is
    // no one-byte length form here: the reader refuses d9, as the "str 8 form" case shows.
    TEST(ZevMetaBodyTest, TextHeadersAtTheRawFormBoundaries)
    {
        struct Case
        {
            std::size_t length;
            std::string header;
        };
        for (const Case& c : {Case{31, "0a bf"}, Case{32, "0a da 00 20"}, Case{65535, "0a da ff ff"},
                              Case{65536, "0a db 00 01 00 00"}})
        {
            SCOPED_TRACE(c.length);
            const One<std::string> record(std::string(c.length, 'x'));
            const Utils::ByteArray body = BodyOf(record);
            // One character more than the header is taken, the space Hex puts between bytes. It
            // shows that the header ends there and the text begins.
            EXPECT_EQ(Hex(body).substr(0, c.header.size() + 1), c.header + " ");
            One<std::string> back;
            ZevMetaMsgpackSerializer::Deserialize(back, body);
            EXPECT_EQ(back.m_value, record.m_value);
        }
    }

    TEST(ZevMetaBodyTest, WideCharactersKeepTheirLow16Bits)
    {
        // 0x1F600 keeps 0xF600, written as cd f6 00. The character is not split into two units, so
        // the count stays 1 and the upper bits are lost for good: reading back gives a different
        // character. The sample needs a wchar_t wider than 16 bits, as on Linux.
        const One<std::wstring> record(std::wstring(1, static_cast<wchar_t>(0x1F600)));
        EXPECT_EQ(Hex(BodyOf(record)), "0b 01 cd f6 00");
        One<std::wstring> back;
        ZevMetaMsgpackSerializer::Deserialize(back, BodyOf(record));
        EXPECT_EQ(back.m_value, std::wstring(1, static_cast<wchar_t>(0xF600)));
    }

    TEST(ZevMetaBodyTest, LargeBodiesReadBack)
    {
        Numbers numbers;
        // The values run from -100000 to 269963, so negative and positive numbers of several
        // encoded widths are mixed in one body.
        for (int i = 0; i < 10000; ++i) numbers.m_values.push_back(i * 37 - 100000);
        const Utils::ByteArray body = BodyOf(numbers);
        // ASSERT ends the test here if the body is 24576 bytes or less, since the read-back would
        // then no longer cover a large body.
        ASSERT_GT(body.Size(), 3u * 8192u);
        Numbers back;
        ZevMetaMsgpackSerializer::Deserialize(back, body);
        EXPECT_EQ(back.m_values, numbers.m_values);

        // 1 << 20 is 1048576 characters, beyond the 65535 of the two-byte length, so this text
        // uses the four-byte header.
        const One<std::string> big(std::string(1 << 20, 'b'));
        One<std::string> bigBack;
        ZevMetaMsgpackSerializer::Deserialize(bigBack, BodyOf(big));
        EXPECT_EQ(bigBack.m_value, big.m_value);
    }

    // ------------------------------------------------------------------
    // Refusals

    enum class Failure
    {
        Text,           // ESS::Exception with exactly this message
        BadCast,        // msgpack's type error
        ParseError,     // msgpack's "parse error"
        Convertion,     // the enumeration refuses the integer
    };

    // The text is compared for Failure::Text alone; the other kinds leave it empty, as their
    // exception type already decides the case.
    struct RefusalCase
    {
        std::string name;
        std::function<void(const Utils::ByteArray&)> read;
        std::string hex;
        Failure failure;
        std::string text;
    };

    // The function object carries the record type inside it, so one table can hold readers for
    // different records. A new R is made per call, and no state passes from one refusal to the
    // next.
    template<class R>
    std::function<void(const Utils::ByteArray&)> Into()
    {
        return [](const Utils::ByteArray& body) {
            R record;
            ZevMetaMsgpackSerializer::Deserialize(record, body);
        };
    }

    // The type's name is taken from typeid because its spelling belongs to the compiler. The type
    // tells how far reading got: "04 cd 01" fails with long, so the id 04 was already accepted and
    // the two-byte number was cut after one byte.
    std::string NotEnough(const std::type_info& t)
    {
        return std::string("Not enough byte to deserialize ") + t.name();
    }

    // The space after each repetition, the last included, lets callers append further hex
    // directly.
    std::string Repeat(const std::string& hex, int times)
    {
        std::string res;
        for (int i = 0; i < times; ++i) res += hex + " ";
        return res;
    }

    // Returning from read without an exception is itself a failure. Otherwise the handler that
    // catches decides which kind is compared with the expected one. The last handler names
    // std::bad_cast because msgpack's type_error derives from it. An exception of another type
    // leaves this function uncaught.
    void ExpectRefused(const RefusalCase& c, const Utils::ByteArray& body)
    {
        try
        {
            c.read(body);
            ADD_FAILURE() << "accepted";
        }
        catch (const ZevMeta::SmartEnum::ConvertionException&)
        {
            EXPECT_EQ(c.failure, Failure::Convertion);
        }
        catch (const ESS::Exception& e)
        {
            EXPECT_EQ(c.failure, Failure::Text);
            EXPECT_EQ(e.Msg(), ESS::ToWide(c.text));
        }
        catch (const msgpack::parse_error& e)
        {
            EXPECT_EQ(c.failure, Failure::ParseError);
            EXPECT_STREQ(e.what(), "parse error");
        }
        catch (const std::bad_cast&)
        {
            EXPECT_EQ(c.failure, Failure::BadCast);
        }
    }

    // Two checks guard byte arrays. The announced size is first held against the bytes left: ce ff
    // ff ff ff announces 4294967295 with two bytes behind it, which is "Not enough byte" although
    // the raw block a1 00 is complete. Then the raw block's own length must equal the size: "0c 03
    // a2 01 02" has three bytes after the size, so it passes the first check, but the block holds
    // two and gives "Wrong size".
    TEST(ZevMetaBodyTest, ReaderRefusesBadBodies)
    {
        // Range cases sit one past the limit: cd 01 00 is 256 for a uint8, cd 80 00 is 32768 for
        // an int16. Containers are refused by their header, which is why dd ff ff ff ff gives a
        // cast error and not missing bytes, and why 100000 nested arrays need no descent. Vector
        // counts fail as unsigned int, the count's type, before items are read: three ints need at
        // least six bytes, and "0f 03 03 01 03 02" has four after the count.
        const std::vector<RefusalCase> cases = {
            {"type id of another field", Into<One<std::string>>(), "03 07", Failure::Text,
             "Another type expected: expected: 10, actual: 3"},
            {"empty body, id read as int32", Into<Tunnel::Data>(), "", Failure::Text, NotEnough(typeid(int))},
            {"empty body, id read as uint8", Into<One<bool>>(), "", Failure::Text, NotEnough(typeid(unsigned char))},
            {"cut inside a value", Into<Tunnel::Data>(), "04 cd 01", Failure::Text, NotEnough(typeid(long))},
            {"cut before a text", Into<Tunnel::Data>(), "04 01 0a", Failure::Text, NotEnough(typeid(std::string))},
            {"cut inside a text", Into<Tunnel::Data>(), "04 01 0a a3 61", Failure::Text, NotEnough(typeid(std::string))},
            {"cut inside bytes", Into<One<Utils::ByteArray>>(), "0c 03 a3 01 02", Failure::Text,
             "Not enough byte to deserialize raw bytes array"},
            {"bytes shorter than announced", Into<One<Utils::ByteArray>>(), "0c 03 a2 01 02", Failure::Text, "Wrong size"},
            {"bytes longer than announced", Into<One<Utils::ByteArray>>(), "0c 03 a4 01 02 03 04", Failure::Text,
             "Wrong size"},
            {"bytes that are not raw", Into<One<Utils::ByteArray>>(), "0c 01 01", Failure::BadCast, ""},
            {"huge byte array size", Into<One<Utils::ByteArray>>(), "0c ce ff ff ff ff a1 00", Failure::Text,
             "Not enough byte to deserialize raw bytes array"},
            {"leftover bytes", Into<One<int>>(), "03 01 01 02 03 04 05", Failure::Text,
             "After deserialization 5 bytes left unused. Possibly wrong input data."},
            {"leftover after a long body", Into<One<std::string>>(), "0a da 27 10 " + Repeat("61", 10000) + "01 02 03 04 05",
             Failure::Text, "After deserialization 5 bytes left unused. Possibly wrong input data."},
            {"string for an integer", Into<One<int>>(), "03 a1 61", Failure::BadCast, ""},
            {"string for a type id", Into<One<int>>(), "a1 61", Failure::BadCast, ""},
            {"msgpack boolean for a bool", Into<One<bool>>(), "00 c3", Failure::BadCast, ""},
            {"nil for an integer", Into<One<int>>(), "03 c0", Failure::BadCast, ""},
            {"integer for a float", Into<One<float>>(), "08 01", Failure::BadCast, ""},
            {"float for an integer", Into<One<int>>(), "03 ca 3f 80 00 00", Failure::BadCast, ""},
            {"negative for unsigned", Into<One<unsigned int>>(), "06 ff", Failure::BadCast, ""},
            {"uint8 out of range", Into<One<unsigned char>>(), "01 cd 01 00", Failure::BadCast, ""},
            {"bool out of range", Into<One<bool>>(), "00 cd 01 00", Failure::BadCast, ""},
            {"int16 out of range", Into<One<short>>(), "02 cd 80 00", Failure::BadCast, ""},
            {"int32 out of range", Into<One<int>>(), "03 ce 80 00 00 00", Failure::BadCast, ""},
            {"int64 out of range", Into<One<long>>(), "04 cf 80 00 00 00 00 00 00 00", Failure::BadCast, ""},
            {"unreadable byte", Into<One<int>>(), "03 c1", Failure::ParseError, ""},
            {"str 8 form", Into<One<std::string>>(), "0a d9 01 61", Failure::ParseError, ""},
            {"bin form", Into<One<Utils::ByteArray>>(), "0c 01 c4 01 61", Failure::ParseError, ""},
            {"ext form", Into<One<int>>(), "03 d4 01 01", Failure::ParseError, ""},
            {"array for an integer", Into<One<int>>(), "03 91 01", Failure::BadCast, ""},
            {"deeply nested arrays", Into<One<int>>(), "03 " + Repeat("91", 100000), Failure::BadCast, ""},
            {"huge array header", Into<One<int>>(), "03 dd ff ff ff ff", Failure::BadCast, ""},
            {"map for an integer", Into<One<int>>(), "03 de ff ff", Failure::BadCast, ""},
            {"undefined enumeration value", Into<One<Colour>>(), "0e 09", Failure::Convertion, ""},
            {"vector count beyond the bytes", Into<Numbers>(), "0f ce 00 10 00 00 03 01", Failure::Text,
             NotEnough(typeid(unsigned int))},
            {"vector count twice the bytes", Into<Numbers>(), "0f 03 03 01 03 02", Failure::Text,
             NotEnough(typeid(unsigned int))},
            {"empty records above the item limit", Into<One<std::vector<Empty>>>(), "0f ce 00 10 00 01", Failure::Text,
             NotEnough(typeid(unsigned int))},
            {"wide text count beyond the bytes", Into<One<std::wstring>>(), "0b ce ff ff ff ff 41", Failure::Text,
             NotEnough(typeid(unsigned int))},
            {"wide text cut", Into<One<std::wstring>>(), "0b 02 cd 01 00", Failure::Text, NotEnough(typeid(unsigned short))},
        };
        for (const RefusalCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            // In "wide text cut" the count 2 passes, as three bytes remain; the first character,
            // cd 01 00, uses them all, and the second then fails as unsigned short.
            ExpectRefused(c, Bytes(c.hex));
        }
    }

    TEST(ZevMetaBodyTest, RecordsWithoutFieldsNeedNoBytesPerItem)
    {
        // An Empty item takes no bytes, so the bytes left say nothing about a believable count and
        // only c_maxVectorItems bounds it. 00 10 00 00 is 1048576, which is accepted; the refusal
        // table has 1048577.
        One<std::vector<Empty>> record;
        ZevMetaMsgpackSerializer::Deserialize(record, Bytes("0f ce 00 10 00 00"));     // exactly the limit
        EXPECT_EQ(record.m_value.size(), ZevMetaMsgpackSerializer::c_maxVectorItems);
    }

    TEST(ZevMetaBodyTest, FailedReadLeavesEarlierFieldsAndTheInputAlone)
    {
        // 04 07 sets m_id, 0a a1 61 sets m_strData, and then 0c 05 announces five bytes where two
        // are left. Fields are stored as they are read and not rolled back, so after an exception
        // a caller holds a partly filled record.
        const Utils::ByteArray body = Bytes("04 07 0a a1 61 0c 05 a1 00");
        // The input is kept as separate text, so a reader that changed the buffer in place would
        // be noticed.
        const std::string before = Hex(body);
        Tunnel::Data data;
        EXPECT_THROW(ZevMetaMsgpackSerializer::Deserialize(data, body), ESS::Exception);
        EXPECT_EQ(data.m_id, 7);
        EXPECT_EQ(data.m_strData, "a");
        EXPECT_EQ(Hex(body), before);
    }
}
