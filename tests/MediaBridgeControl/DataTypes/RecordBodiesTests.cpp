// The control records on the wire: every body the protocol fixes, byte for
// byte and read back; one record of each kind through its command list's
// factory; the bodies a reader must refuse, with their texts.

#include "MediaBridgeControl/ControlBytes.h"
#include "MediaBridgeControl/DataTypes/CommandLists.h"
#include "MediaBridgeControl/DataTypes/Requests.h"
#include "MediaBridgeControl/DataTypes/Responses.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace
{
    using namespace MediaBridgeControl;
    using ControlBytes::Body;
    using ControlBytes::FromHex;
    using ControlBytes::Hex;
    using ControlBytes::Norm;

    // Deserialize throws on a short body and on leftover bytes, so a returned record has used up
    // exactly the bytes given.
    template<class T>
    T Read(const std::string& hex)
    {
        T r;
        ZevMeta::ZevMetaMsgpackSerializer::Deserialize(r, FromHex(hex));
        return r;
    }

    // The id is written before the name: Device(L"1", L"A") gives 0B 01 31 0B 01 41 in the device
    // list example below.
    AudioDevice Device(const std::wstring& id, const std::wstring& name)
    {
        AudioDevice d;
        d.m_deviceId = id;
        d.m_uiName = name;
        return d;
    }

    // Hides the record type behind ObjectBase so that one loop can run every row; fresh still
    // remembers the type and can make another record of it.
    struct GoldenCase
    {
        std::string name;
        std::shared_ptr<ZevMeta::ObjectBase> record;
        std::function<std::shared_ptr<ZevMeta::ObjectBase>()> fresh;  // a new record of the same type
        std::string body;
    };

    // fill is a plain function pointer, so the lambdas in the table cannot capture anything. T
    // must be the same type for record and fresh, or the read-back would use another layout.
    template<class T>
    GoldenCase Golden(const std::string& name, void (*fill)(T&), const std::string& body)
    {
        auto record = std::make_shared<T>();
        fill(*record);
        return {name, record, [] { return std::make_shared<T>(); }, body};
    }

    // Every example body of the protocol: written exactly, and read back into
    // a record of the same type that writes the same bytes again.
    TEST(ControlRecordBodies, ExamplesAreWrittenExactlyAndReadBack)
    {
        // Each field is a type id followed by its value: 00 bool, 03 integer, 08 float, 0A narrow
        // text, 0B wide text, 0C bytes, 0E enum, 0F array. Integers take the shortest msgpack
        // form, hence the levels on either side of each limit: 127 is the single byte 7F, 128
        // needs CC 80, and 300, which is 0x012C, needs CD 01 2C. Downwards, -32 still fits in E0
        // while -33 needs D0 DF.
        const std::vector<GoldenCase> cases = {
            Golden<StreamStopData>("StreamStopData 'a'", +[](StreamStopData& r) { r.m_name = "a"; }, "0A A1 61"),
            Golden<StreamStartData>("default StreamStartData", +[](StreamStartData&) {}, "0A A0 0A A0 0A A0"),
            Golden<GlobalState>("GlobalState muted", +[](GlobalState& r) { r.m_muted = true; }, "00 01 00 00"),
            Golden<SetSpkDigitalLevel>("level 127", +[](SetSpkDigitalLevel& r) { r.m_level = 127; }, "03 7F"),
            Golden<SetSpkDigitalLevel>("level 128", +[](SetSpkDigitalLevel& r) { r.m_level = 128; }, "03 CC 80"),
            Golden<SetSpkDigitalLevel>("level 300", +[](SetSpkDigitalLevel& r) { r.m_level = 300; }, "03 CD 01 2C"),
            Golden<SetSpkDigitalLevel>("level 65536", +[](SetSpkDigitalLevel& r) { r.m_level = 65536; },
             "03 CE 00 01 00 00"),
            Golden<SetSpkDigitalLevel>("level -1", +[](SetSpkDigitalLevel& r) { r.m_level = -1; }, "03 FF"),
            Golden<SetSpkDigitalLevel>("level -32", +[](SetSpkDigitalLevel& r) { r.m_level = -32; }, "03 E0"),
            Golden<SetSpkDigitalLevel>("level -33", +[](SetSpkDigitalLevel& r) { r.m_level = -33; }, "03 D0 DF"),
            Golden<SetSpkDigitalLevel>("level -100", +[](SetSpkDigitalLevel& r) { r.m_level = -100; }, "03 D0 9C"),
            Golden<DevVolume>("DevVolume", +[](DevVolume& r) {
                 // 03 01 is the type, 0B 02 61 62 a count of two and then one integer per
                 // character, and 08 CA 3F 00 00 00 the float 0.5.
                 r.m_deviceType = 1;
                 r.m_deviceName = L"ab";
                 r.m_deviceVolume = 0.5f;
             },
             "03 01 0B 02 61 62 08 CA 3F 00 00 00"),
            Golden<Error>("U+00E9", +[](Error& r) { r.m_err = L"\u00E9"; }, "0B 01 CC E9"),
            Golden<Error>("U+0416", +[](Error& r) { r.m_err = L"\u0416"; }, "0B 01 CD 04 16"),
            Golden<SpkMp3Binary>("empty mp3", +[](SpkMp3Binary&) {}, "0C 00"),
            Golden<SpkMp3Binary>("three mp3 bytes", +[](SpkMp3Binary& r) { r.m_data = FromHex("01 02 03"); },
             "0C 03 A3 01 02 03"),
            Golden<SetAudioDeviceRequest>("empty devices", +[](SetAudioDeviceRequest&) {}, "0B 00 0B 00 0B 00 0B 00"),
            Golden<TestAudioDev>("default TestAudioDev", +[](TestAudioDev&) {}, "00 00"),
            Golden<Error>("Error 'no'", +[](Error& r) { r.m_err = L"no"; }, "0B 02 6E 6F"),
            Golden<ClientInfo>("ClientInfo", +[](ClientInfo& r) {
                 r.m_jsonInfo = L"{}";
                 r.m_ringtonExists = true;
             },
             "0B 02 7B 7D 00 01"),
            Golden<ClientEvent>("ClientEvent", +[](ClientEvent& r) {
                 // 0A A1 78 is the sender and 0E 02 the event kind. 0F 02 announces two texts,
                 // each of which carries its own 0A id.
                 r.m_sender = "x";
                 r.m_type = ClientEventType::DtmfDetected;
                 r.m_data = {"a", "bc"};
             },
             "0A A1 78 0E 02 0F 02 0A A1 61 0A A2 62 63"),
            Golden<AudioDeviceListUpdate>("AudioDeviceListUpdate", +[](AudioDeviceListUpdate& r) {
                 // 0F 01 counts one speaker, whose two texts follow with no header for the device
                 // itself; then come 00 00 for m_input and 03 00 for m_default. The microphones
                 // follow in the same order, with an empty list, 00 01 and 03 FF for -1.
                 r.m_speakers.m_devices = {Device(L"1", L"A")};
                 r.m_microphones.m_input = true;
                 r.m_microphones.m_default = -1;
             },
             "0F 01 0B 01 31 0B 01 41 00 00 03 00 0F 00 00 01 03 FF"),
            Golden<MicLevelTracking>("MicLevelTracking 5", +[](MicLevelTracking& r) { r.m_level = 5; }, "03 05"),
        };
        for (const GoldenCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            const Utils::ByteArray body = Body(*c.record);
            EXPECT_EQ(Hex(body), Norm(c.body));

            // Reading into a new record matters: in the original one, a field the reader skipped
            // would still hold the right value.
            const std::shared_ptr<ZevMeta::ObjectBase> back = c.fresh();
            // The type is known only at run time here, so this goes through the ObjectBase form
            // and not the typed Deserialize that Read uses.
            ZevMeta::ZevMetaMsgpackSerializer::DeserializeObject(*back, body);
            EXPECT_EQ(Hex(Body(*back)), Norm(c.body));
            EXPECT_EQ(back->ToString(), c.record->ToString());
        }
    }

    // Characters above U+FFFF keep their low 16 bits; peers rely on it.
    TEST(ControlRecordBodies, WideCharactersTravelAsTheirLow16Bits)
    {
        // 0x1F600 loses its upper part and becomes 0xF600, sent as CD F6 00 with a count of one.
        // The loss is permanent: reading gives U+F600, not the character that was written.
        Error e;
        e.m_err = L"\U0001F600";
        EXPECT_EQ(Hex(Body(e)), Norm("0B 01 CD F6 00"));
        EXPECT_EQ(Read<Error>("0B 01 CD F6 00").m_err, L"\uF600");
    }

    // The one-byte raw header, such as A3 for three bytes, holds lengths up to 31. Forty bytes
    // need DA and a 16-bit length, 00 28, after the field's own size, 0C 28.
    TEST(ControlRecordBodies, LongByteArrayTakesTheSixteenBitRawHeader)
    {
        SpkMp3Binary r;
        r.m_data = Utils::ByteArray(std::string(40, '\x07').data(), 40);
        const std::string hex = Hex(Body(r));
        // Only the first five bytes are compared here; the forty data bytes are covered by the
        // read-back below.
        EXPECT_EQ(hex.substr(0, Norm("0C 28 DA 00 28").size()), Norm("0C 28 DA 00 28"));
        EXPECT_EQ(Read<SpkMp3Binary>(hex).m_data, r.m_data);
    }

    // Reading is looser than writing: a bool is true for a nonzero integer such as 2, in the short
    // form or as CC 02, and numbers may come in wider forms than this side writes.
    TEST(ControlRecordBodies, ReaderTakesEveryFormThePeersWrite)
    {
        EXPECT_TRUE(Read<TestAudioDev>("00 02")._);
        EXPECT_TRUE(Read<TestAudioDev>("00 CC 02")._);
        EXPECT_FALSE(Read<TestAudioDev>("00 00")._);
        EXPECT_EQ(Read<SetMicDigitalLevel>("03 D2 FF FF FF 9C").m_level, -100);  // a longer form than needed
        // CB is a 64-bit float, while this side writes CA with 32 bits. 0.5 is exact in both, so
        // plain equality holds.
        EXPECT_EQ(Read<DevVolume>("03 01 0B 00 08 CB 3F E0 00 00 00 00 00 00").m_deviceVolume, 0.5f);
    }

    // These bodies pin the starting value of each field, so a member that lost its initial value
    // could show up here. The float is written in full even when zero: CA and four zero bytes.
    TEST(ControlRecordBodies, NewRecordsHoldClearedValues)
    {
        EXPECT_EQ(ClientEvent().m_type.ToString(), "DtmfPlayCompleted");
        EXPECT_EQ(AudioDeviceList().m_default, 0);
        EXPECT_EQ(Hex(Body(ClientEvent())), Norm("0A A0 0E 00 0F 00"));
        EXPECT_EQ(Hex(Body(AudioDeviceListUpdate())), Norm("0F 00 00 00 03 00 0F 00 00 00 03 00"));
        EXPECT_EQ(Hex(Body(DevVolume())), Norm("03 00 0B 00 08 CA 00 00 00 00"));
    }

    // The kind picks which handler in the loop must catch the failure. For BadCast only the
    // exception type is checked and the row's text is not compared.
    enum class Failure
    {
        Text,       // ESS::Exception (or a conversion failure) with exactly this text
        BadCast,    // msgpack's type error
    };

    struct RefusalCase
    {
        std::string name;
        std::function<void(const Utils::ByteArray&)> read;
        std::string hex;
        Failure failure;
        std::string text;
    };

    // The returned function makes a new record on each call, so fields filled before a refusal do
    // not reach another row.
    template<class T>
    std::function<void(const Utils::ByteArray&)> Into()
    {
        return [](const Utils::ByteArray& body) {
            T r;
            ZevMeta::ZevMetaMsgpackSerializer::Deserialize(r, body);
        };
    }

    // type_info::name() differs between compilers, so the expected text is built from it and not
    // spelled out.
    std::string NotEnough(const std::type_info& t)
    {
        return std::string("Not enough byte to deserialize ") + t.name();
    }

    TEST(ControlRecordBodies, BodiesThatDoNotMatchTheRecordAreRefused)
    {
        // The rows sit just past a limit where there is one: CD 01 00 is 256 for a bool, CE 80 00
        // 00 00 is 2147483648, one above the largest int, and kind 3 follows the last valid kind,
        // 2. The type id is checked before the value, so 0A where 03 belongs reports 10 against 3.
        // The rows with huge counts expect a normal refusal although the body holds only a few
        // bytes; the announced size must not be relied on before the data is known to be there.
        const std::vector<RefusalCase> cases = {
            {"one byte too many", Into<StreamStopData>(), "0A A1 61 00", Failure::Text,
             "After deserialization 1 bytes left unused. Possibly wrong input data."},
            // The type id of a narrow text is read as a 32-bit integer, that of
            // a bool as an 8-bit one: the failure names the type read.
            {"empty body, text first", Into<StreamStopData>(), "", Failure::Text, NotEnough(typeid(int))},
            {"empty body, bool first", Into<TestAudioDev>(), "", Failure::Text, NotEnough(typeid(unsigned char))},
            {"string for an integer", Into<SetSpkDigitalLevel>(), "0A A0", Failure::Text,
             "Another type expected: expected: 3, actual: 10"},
            {"msgpack true for a bool", Into<TestAudioDev>(), "00 C3", Failure::BadCast, ""},
            {"bool above 255", Into<TestAudioDev>(), "00 CD 01 00", Failure::BadCast, ""},
            {"integer for a float", Into<DevVolume>(), "03 01 0B 00 08 01", Failure::BadCast, ""},
            {"level beyond 32 bits", Into<SetSpkDigitalLevel>(), "03 CE 80 00 00 00", Failure::BadCast, ""},
            {"event kind 3", Into<ClientEvent>(), "0A A0 0E 03 0F 00", Failure::Text,
             std::string("Enum (") + typeid(ClientEventType).name() + ") value 3 is not valid."},
            {"2^32 texts announced", Into<ClientEvent>(), "0A A0 0E 00 0F CE FF FF FF FF 0A A0", Failure::Text,
             NotEnough(typeid(unsigned int))},
            {"2^32 devices announced", Into<AudioDeviceListUpdate>(), "0F CE FF FF FF FF 0B 00 0B 00", Failure::Text,
             NotEnough(typeid(unsigned int))},
            {"wide text longer than the body", Into<Error>(), "0B CE 00 01 00 00 41", Failure::Text,
             NotEnough(typeid(unsigned int))},
            {"mp3 size beyond the body", Into<SpkMp3Binary>(), "0C CE 7F FF FF FF A1 00", Failure::Text,
             "Not enough byte to deserialize raw bytes array"},
            {"nested device cut short", Into<SetAudioDeviceRequest>(), "0B 00 0B 00 0B 00", Failure::Text,
             NotEnough(typeid(unsigned char))},
        };
        // The checks inside do not stop the loop, so one wrong row does not hide the others. An
        // exception of some other type would leave the test and skip the remaining rows.
        for (const RefusalCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            try
            {
                c.read(FromHex(c.hex));
                // Reached only when the read did not throw, which means the body was wrongly taken
                // as valid.
                ADD_FAILURE() << "accepted";
            }
            catch (const std::bad_cast&)
            {
                // msgpack's type error derives from std::bad_cast, so it is caught here without
                // naming a msgpack type.
                EXPECT_EQ(c.failure, Failure::BadCast);
            }
            catch (const ESS::Exception& e)
            {
                EXPECT_EQ(c.failure, Failure::Text);
                // The exception holds wide text, so the expected text is widened first. The whole
                // message must match, including the type name or the count of unused bytes.
                EXPECT_EQ(e.Msg(), ESS::ToWide(c.text));
            }
        }
    }
}
