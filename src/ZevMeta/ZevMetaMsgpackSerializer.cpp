#include "ZevMeta/ZevMetaMsgpackSerializer.h"

#include "ESS/ErrorsSubsystem.h"
#include "ZevMeta/ZevMetaSerializationProcessor.h"

#include <msgpack.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace ZevMeta
{
    namespace
    {
        using Type = FieldType::Type;

        // ------------------------------------------------------------------
        // Writing

        // The packer's output stream: appends to the destination array after
        // what it already holds. It writes straight into the array's room and
        // grows it geometrically, so that a body of many small values costs
        // linear time; the array's size is set when the stream closes.
        class ByteArrayWrapper
        {
        public:
            explicit ByteArrayWrapper(Utils::ByteArray& dst) : m_dst(dst), m_used(dst.Size())
            {
                if (!m_dst.IsNull()) Attach();
            }

            ByteArrayWrapper(const ByteArrayWrapper&) = delete;
            ByteArrayWrapper& operator=(const ByteArrayWrapper&) = delete;

            ~ByteArrayWrapper()
            {
                if (!m_dst.IsNull()) m_dst.Resize(m_used);
            }

            void write(const char* p, std::size_t n)
            {
                if (m_capacity - m_used < n) Grow(n);
                Platform::byte* dst = m_bytes + m_used;
                if (n <= c_shortWrite)
                {
                    // Ids and numbers: a call of memcpy would cost more than the copy.
                    for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<Platform::byte>(p[i]);
                }
                else
                {
                    std::memcpy(dst, p, n);
                }
                m_used += n;
            }

        private:
            static constexpr std::size_t c_shortWrite = 9;

            void Attach()
            {
                m_bytes = m_dst.Data();     // makes a shared block private first
                m_capacity = m_dst.Capacity();
            }

            void Grow(std::size_t n)
            {
                const std::size_t c_minCapacity = 64;
                Utils::ByteArray bigger(std::max({m_used + n, 2 * m_capacity, c_minCapacity}));
                if (m_used > 0) bigger.Append(m_bytes, m_used, false);
                m_dst = std::move(bigger);
                Attach();
            }

            Utils::ByteArray& m_dst;
            std::size_t m_used;
            Platform::byte* m_bytes = nullptr;
            std::size_t m_capacity = 0;
        };

        class MsgPackSerializer
        {
        public:
            explicit MsgPackSerializer(Utils::ByteArray& dst) : m_stream(dst), m_packer(m_stream) {}

            msgpack::packer<ByteArrayWrapper>& Packer() { return m_packer; }

            // The raw form of n bytes: header (0xa0+n, 0xda or 0xdb), then the bytes.
            void Put(const void* p, std::size_t n)
            {
                ESS_ASSERT(n <= std::numeric_limits<std::uint32_t>::max());
                const auto size = static_cast<std::uint32_t>(n);
                m_packer.pack_v4raw(size);
                m_packer.pack_v4raw_body(static_cast<const char*>(p), size);
            }

            // 0xca and the IEEE 754 single, or 0xcb and the double. Written
            // here because the packer writes floats with integral values as
            // integers, which the format does not allow.
            void PutFloat(float v) { PutIeee<std::uint32_t>(0xca, v); }
            void PutDouble(double v) { PutIeee<std::uint64_t>(0xcb, v); }

        private:
            template<class TBits, class T>
            void PutIeee(std::uint8_t marker, T v)
            {
                static_assert(sizeof(TBits) == sizeof(T));
                TBits bits = 0;
                std::memcpy(&bits, &v, sizeof(bits));
                char buf[1 + sizeof(TBits)];
                buf[0] = static_cast<char>(marker);
                for (std::size_t i = 0; i < sizeof(TBits); ++i)
                {
                    buf[1 + i] = static_cast<char>(bits >> (8 * (sizeof(TBits) - 1 - i)));
                }
                m_stream.write(buf, sizeof(buf));
            }

            ByteArrayWrapper m_stream;
            msgpack::packer<ByteArrayWrapper> m_packer;
        };

        std::uint32_t Count32(std::size_t n)
        {
            ESS_ASSERT(n <= std::numeric_limits<std::uint32_t>::max());
            return static_cast<std::uint32_t>(n);
        }

        // Writes each value as its type id and its msgpack form.
        class ZevSerializer
        {
        public:
            explicit ZevSerializer(MsgPackSerializer& s) : m_s(s), m_pk(s.Packer()) {}

            template<class T>
            void operator&(const T* p)
            {
                m_pk.pack_uint8(static_cast<std::uint8_t>(FieldType::GetTypeEnumValue<T>()));
                Value(*p);
            }

            void operator&(const SmartEnum* p)
            {
                m_pk.pack_uint8(FieldType::tSmartEnum);
                m_pk.pack_int32(p->CastToInt());
            }

            void Vector(const IArray& arr, const FieldType&)
            {
                m_pk.pack_uint8(FieldType::tVector);
                m_pk.pack_uint32(Count32(arr.Size()));
            }

        private:
            void Value(bool v) { m_pk.pack_uint8(v ? 1 : 0); }
            void Value(unsigned char v) { m_pk.pack_uint8(v); }
            void Value(short v) { m_pk.pack_int16(v); }
            void Value(int v) { m_pk.pack_int32(v); }
            void Value(long v) { m_pk.pack_int64(v); }
            void Value(unsigned short v) { m_pk.pack_uint16(v); }
            void Value(unsigned int v) { m_pk.pack_uint32(v); }
            void Value(unsigned long v) { m_pk.pack_uint64(v); }
            void Value(float v) { m_s.PutFloat(v); }
            void Value(double v) { m_s.PutDouble(v); }
            void Value(const EnumValue& v) { m_pk.pack_int32(v.m_value); }
            void Value(const std::string& v) { m_s.Put(v.data(), v.size()); }

            void Value(const std::wstring& v)
            {
                m_pk.pack_uint32(Count32(v.size()));
                for (wchar_t c : v)
                {
                    m_pk.pack_uint16(static_cast<std::uint16_t>(static_cast<std::uint32_t>(c) & 0xFFFF));
                }
            }

            void Value(const Utils::ByteArray& v)
            {
                m_pk.pack_uint32(Count32(v.Size()));
                if (v.Size() != 0) m_s.Put(v.Data(), v.Size());
            }

            MsgPackSerializer& m_s;
            msgpack::packer<ByteArrayWrapper>& m_pk;
        };

        // ------------------------------------------------------------------
        // Reading

        template<class T>
        [[noreturn]] void ThrowNotEnough()
        {
            ESS_THROW(ESS::Exception, L"Not enough byte to deserialize " + ESS::ToWide(typeid(T).name()));
        }

        [[noreturn]] void ThrowError(const std::wstring& msg)
        {
            ESS_THROW(ESS::Exception, msg);
        }

        // The id read must be the value type's own id.
        void TypeCheckup(std::int32_t expected, std::int32_t actual)
        {
            if (expected == actual) return;
            ThrowError(L"Another type expected: expected: " + std::to_wstring(expected) +
                       L", actual: " + std::to_wstring(actual));
        }

        // An integer item within the range of T, else msgpack's type error.
        template<class T>
        T IntegerAs(const msgpack::object& o)
        {
            using Limits = std::numeric_limits<T>;
            if (o.type == msgpack::type::POSITIVE_INTEGER &&
                o.via.u64 <= static_cast<std::uint64_t>(Limits::max()))
            {
                return static_cast<T>(o.via.u64);
            }
            if constexpr (Limits::is_signed)
            {
                if (o.type == msgpack::type::NEGATIVE_INTEGER && o.via.i64 >= static_cast<std::int64_t>(Limits::min()))
                {
                    return static_cast<T>(o.via.i64);
                }
            }
            throw msgpack::type_error();
        }

        // Items are read one by one, in place, from the input. Raw items point
        // into the input and are copied out before the next item is read.
        // Every item is a scalar or a raw (containers are refused by their
        // first byte), so the zone never holds anything: it is only the
        // parser's, with a chunk kept small since each body makes one.
        class MsgPackDeserializer
        {
        public:
            explicit MsgPackDeserializer(const Utils::ByteArray& input)
                : m_input(input), m_zone(c_zoneChunkSize), m_parser(&ReferenceRaw, nullptr, msgpack::unpack_limit())
            {
                m_parser.user().set_zone(m_zone);
            }

            template<class T>
            void operator>>(T& value)
            {
                const msgpack::object& o = Next<T>();
                if constexpr (std::is_integral_v<T>)
                {
                    value = IntegerAs<T>(o);
                }
                else if constexpr (std::is_floating_point_v<T>)
                {
                    if (o.type != msgpack::type::FLOAT32 && o.type != msgpack::type::FLOAT64) throw msgpack::type_error();
                    value = static_cast<T>(o.via.f64);
                }
                else
                {
                    static_assert(std::is_same_v<T, std::string>);
                    value.assign(Raw(o).ptr, Raw(o).size);
                }
            }

            // One raw item of exactly n bytes, copied to dst.
            void Get(void* dst, std::size_t n)
            {
                msgpack::object o;
                if (!Unpack(o)) ThrowError(L"Not enough byte to deserialize raw bytes array");
                const msgpack::object_str& raw = Raw(o);
                if (raw.size != n) ThrowError(L"Wrong size");
                if (n > 0) std::memcpy(dst, raw.ptr, n);
            }

            // Input bytes not yet consumed by a complete item.
            std::size_t Unconsumed() const { return m_input.Size() - m_offset; }

        private:
            static constexpr std::size_t c_zoneChunkSize = 64;

            static bool ReferenceRaw(msgpack::type::object_type, std::size_t, void*) { return true; }

            static const msgpack::object_str& Raw(const msgpack::object& o)
            {
                if (o.type != msgpack::type::STR) throw msgpack::type_error();
                return o.via.str;
            }

            template<class T>
            const msgpack::object& Next()
            {
                if (!Unpack(m_item)) ThrowNotEnough<T>();
                return m_item;
            }

            // The next complete item, or false when the input ends first.
            bool Unpack(msgpack::object& item)
            {
                if (m_offset == m_input.Size()) return false;
                CheckFirstByte(m_input.Data()[m_offset]);
                std::size_t offset = m_offset;
                m_parser.init();
                const int result = m_parser.execute(reinterpret_cast<const char*>(m_input.Data()), m_input.Size(), offset);
                if (result < 0) throw msgpack::parse_error("parse error");
                if (result == 0) return false;
                item = m_parser.data();
                m_offset = offset;
                return true;
            }

            // Containers are refused before the parser sizes anything from
            // their counts; the forms that the body format does not have
            // (bin, ext, str 8) are unreadable.
            static void CheckFirstByte(std::uint8_t b)
            {
                const bool container = (b >= 0x80 && b <= 0x9f) || (b >= 0xdc && b <= 0xdf);
                if (container) throw msgpack::type_error();
                const bool newForm = (b >= 0xc4 && b <= 0xc9) || (b >= 0xd4 && b <= 0xd9);
                if (newForm) throw msgpack::parse_error("parse error");
            }

            const Utils::ByteArray& m_input;
            msgpack::zone m_zone;
            msgpack::v1::detail::context m_parser;     // one item at a time: init, execute, data
            std::size_t m_offset = 0;
            msgpack::object m_item;
        };

        // Ids that are read as unsigned 8-bit; the others as signed 32-bit.
        constexpr bool IdReadAsUInt8(Type t)
        {
            return t == FieldType::tBool || t == FieldType::tEnumValue || t == FieldType::tSmartEnum ||
                   t == FieldType::tWString || t == FieldType::tByteArray || t == FieldType::tVector;
        }

        // Reads each value as its type id, checked, and its msgpack form.
        class ZevDeserializer
        {
        public:
            explicit ZevDeserializer(MsgPackDeserializer& d) : m_d(d) {}

            template<class T>
            void operator&(T* p)
            {
                constexpr Type id = FieldType::GetTypeEnumValue<T>();
                ReadId(id);
                Value(*p);
            }

            void operator&(SmartEnum* p)
            {
                ReadId(FieldType::tSmartEnum);
                std::int32_t v = 0;
                m_d >> v;
                p->FromInt(EnumValue(v), true);
            }

            // The id, the count checked against the bytes present, then the
            // vector sized to it.
            void Vector(IArray& arr, const FieldType& itemType)
            {
                ReadId(FieldType::tVector);
                std::uint32_t count = 0;
                m_d >> count;
                const bool itemsTakeBytes = (itemType.m_type != FieldType::tComplexType) ||
                                            itemType.m_complexType->MinBodySize() > 0;
                const bool tooMany = count > ZevMetaMsgpackSerializer::c_maxVectorItems ||
                                     (itemsTakeBytes && std::uint64_t(count) * 2 > m_d.Unconsumed());
                if (tooMany) ThrowNotEnough<std::uint32_t>();
                arr.Resize(count);
            }

        private:
            void ReadId(Type expected)
            {
                std::int32_t actual = 0;
                if (IdReadAsUInt8(expected))
                {
                    unsigned char id = 0;
                    m_d >> id;
                    actual = id;
                }
                else
                {
                    m_d >> actual;
                }
                TypeCheckup(expected, actual);
            }

            template<class T>
            void Value(T& v)
            {
                m_d >> v;
            }

            void Value(bool& v)
            {
                unsigned char b = 0;
                m_d >> b;
                v = (b != 0);
            }

            void Value(EnumValue& v)
            {
                m_d >> v.m_value;
            }

            void Value(std::wstring& v)
            {
                std::uint32_t count = 0;
                m_d >> count;
                if (count > m_d.Unconsumed()) ThrowNotEnough<std::uint32_t>();
                std::wstring text;
                for (std::uint32_t i = 0; i < count; ++i)
                {
                    std::uint16_t c = 0;
                    m_d >> c;
                    text.push_back(static_cast<wchar_t>(c));
                }
                v = std::move(text);
            }

            void Value(Utils::ByteArray& v)
            {
                std::uint32_t size = 0;
                m_d >> size;
                if (size == 0)
                {
                    v = Utils::ByteArray();
                    return;
                }
                if (size > m_d.Unconsumed()) ThrowError(L"Not enough byte to deserialize raw bytes array");
                Utils::ByteArray bytes(size);
                bytes.Resize(size);
                m_d.Get(bytes.Data(), size);
                v = std::move(bytes);
            }

            MsgPackDeserializer& m_d;
        };
    }

    void ZevMetaMsgpackSerializer::Serialize(const ObjectBase& obj, Utils::ByteArray& dst)
    {
        MsgPackSerializer s(dst);
        ZevSerializer zs(s);
        ZevMetaSerializationProcessor<ZevSerializer> proc(zs);
        DispatchMeta(const_cast<ObjectBase*>(&obj), proc, true);     // the writer only reads the record
    }

    void ZevMetaMsgpackSerializer::DeserializeObject(ObjectBase& obj, const Utils::ByteArray& body)
    {
        MsgPackDeserializer d(body);
        ZevDeserializer zd(d);
        ZevMetaSerializationProcessor<ZevDeserializer> proc(zd);
        DispatchMeta(&obj, proc, true);

        const std::size_t left = d.Unconsumed();
        if (left != 0)
        {
            ThrowError(L"After deserialization " + std::to_wstring(left) +
                       L" bytes left unused. Possibly wrong input data.");
        }
    }
}
