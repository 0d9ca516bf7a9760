#pragma once
// Described records shared by the record, packet, benchmark and fuzz tests:
// the shapes of the bridge's own records (a Data record of id, text and
// bytes; a status flag) and records that exercise every member kind. Each
// lists its members once in MakeMetaInfo, as every record of the system does.

#include "ZevMeta/ZevMetaMsgpackSerializer.h"
#include "ZevMeta/ZevMetaObject.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace SampleRecords
{
    class Colour : public Utils::ComparableT<Colour>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType { Red = 0, Green = 1, Blue = 2 };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"Red", "Green", "Blue"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {Red, Green, Blue};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 3};
            return g_info;
        }

        ZEV_SMART_ENUM(Colour)
    };

    // An enumeration without the integer 0: clearing it throws.
    class NoZero : public Utils::ComparableT<NoZero>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType { One = 1, Two = 2 };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"One", "Two"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {One, Two};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 2};
            return g_info;
        }

        ZEV_SMART_ENUM(NoZero)
    };

    namespace Tunnel
    {
        // The shape of the bridge's text record.
        class Data : public ZevMeta::Object
        {
        public:
            std::int64_t m_id = 0;
            std::string m_strData;
            Utils::ByteArray m_binData;

            ZevMeta::InfoPtr MakeMetaInfo() const override
            {
                auto info = boost::make_shared<ZevMeta::Info>(this);
                info->Add("m_id", &m_id);
                info->Add("m_strData", &m_strData);
                info->Add("m_binData", &m_binData);
                return info;
            }
        };

        class RemoteSideStatus : public ZevMeta::Object
        {
        public:
            bool m_connected = false;

            ZevMeta::InfoPtr MakeMetaInfo() const override
            {
                auto info = boost::make_shared<ZevMeta::Info>(this);
                info->Add("m_connected", &m_connected);
                return info;
            }
        };
    }

    class Empty : public ZevMeta::Object
    {
    public:
        ZevMeta::InfoPtr MakeMetaInfo() const override { return boost::make_shared<ZevMeta::Info>(this); }
    };

    class Text : public ZevMeta::Object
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

    // A described base: its field comes first in the body.
    class Flagged : public ZevMeta::Object
    {
    public:
        bool m_flag = false;

        ZevMeta::InfoPtr MakeMetaInfo() const override
        {
            auto info = boost::make_shared<ZevMeta::Info>(this);
            info->Add("m_flag", &m_flag);
            return info;
        }
    };

    // The worked example of the body format: a base bool, an unsigned 16-bit
    // count, a nested record with one text and a vector of signed 32-bit.
    class Example : public Flagged
    {
    public:
        unsigned short m_count = 0;
        Text m_nested;
        std::vector<int> m_values;

        ZevMeta::InfoPtr MakeMetaInfo() const override
        {
            auto info = boost::make_shared<ZevMeta::Info>(this);
            info->SetBase(Flagged::MakeMetaInfo());
            info->Add("m_count", &m_count);
            info->Add("m_nested", &m_nested);
            info->Add("m_values", &m_values);
            return info;
        }
    };

    // Inherits its description without making its own.
    class Undescribed : public Text
    {
    };

    // A vector of records and a vector of texts.
    class Lists : public ZevMeta::Object
    {
    public:
        std::vector<Tunnel::Data> m_items;
        std::vector<std::string> m_names;
        std::vector<Empty> m_empties;

        ZevMeta::InfoPtr MakeMetaInfo() const override
        {
            auto info = boost::make_shared<ZevMeta::Info>(this);
            info->Add("m_items", &m_items);
            info->Add("m_names", &m_names);
            info->Add("m_empties", &m_empties);
            return info;
        }
    };

    class Numbers : public ZevMeta::Object
    {
    public:
        std::vector<int> m_values;

        ZevMeta::InfoPtr MakeMetaInfo() const override
        {
            auto info = boost::make_shared<ZevMeta::Info>(this);
            info->Add("m_values", &m_values);
            return info;
        }
    };

    // One member of every kind, in wire id order.
    class AllTypes : public ZevMeta::Object
    {
    public:
        bool m_bool = false;
        unsigned char m_u8 = 0;
        short m_i16 = 0;
        int m_i32 = 0;
        long m_i64 = 0;
        unsigned short m_u16 = 0;
        unsigned int m_u32 = 0;
        unsigned long m_u64 = 0;
        float m_float = 0;
        double m_double = 0;
        std::string m_string;
        std::wstring m_wstring;
        Utils::ByteArray m_bytes;
        ZevMeta::EnumValue m_enumValue;
        Colour m_colour;
        std::vector<int> m_vector;
        Text m_nested;

        ZevMeta::InfoPtr MakeMetaInfo() const override
        {
            auto info = boost::make_shared<ZevMeta::Info>(this);
            info->Add("m_bool", &m_bool);
            info->Add("m_u8", &m_u8);
            info->Add("m_i16", &m_i16);
            info->Add("m_i32", &m_i32);
            info->Add("m_i64", &m_i64);
            info->Add("m_u16", &m_u16);
            info->Add("m_u32", &m_u32);
            info->Add("m_u64", &m_u64);
            info->Add("m_float", &m_float);
            info->Add("m_double", &m_double);
            info->Add("m_string", &m_string);
            info->Add("m_wstring", &m_wstring);
            info->Add("m_bytes", &m_bytes);
            info->Add("m_enumValue", &m_enumValue);
            info->Add("m_colour", &m_colour);
            info->Add("m_vector", &m_vector);
            info->Add("m_nested", &m_nested);
            return info;
        }
    };

    // Writes a record's body into a new array.
    inline Utils::ByteArray BodyOf(const ZevMeta::ObjectBase& record)
    {
        Utils::ByteArray body;
        ZevMeta::ZevMetaMsgpackSerializer::Serialize(record, body);
        return body;
    }

    // The bytes of a hex text such as "04 cd 01 2c" (blanks ignored); an
    // empty text gives an empty array with storage.
    inline Utils::ByteArray Bytes(const std::string& hex)
    {
        Utils::ByteArray res(hex.size() / 2 + 1);
        std::string digits;
        for (char c : hex)
        {
            if (c == ' ') continue;
            digits.push_back(c);
            if (digits.size() == 2)
            {
                const auto b = static_cast<Platform::byte>(std::stoul(digits, nullptr, 16));
                res.Append(&b, 1, false);
                digits.clear();
            }
        }
        return res;
    }

    // The bytes as lower-case hex separated by blanks.
    inline std::string Hex(const Utils::ByteArray& bytes)
    {
        return bytes.ToString(0, 0);
    }
}
