#pragma once
// ZevMeta::SmartEnum: enumerations whose values carry names. Every state,
// kind, cause and mode that the system logs, configures or sends is one: a
// value converts to its integer, to its name and back, and the list of names
// can be taken from any value.
//
// An enumeration E is declared in its own header as
//
//     class E : public Utils::ComparableT<E>, public ZevMeta::SmartEnum
//     {
//     public:
//         enum EnumType { First = 0, Second = 1 };
//         static const ZevMeta::EnumRawInfo& RawInfo()
//         {
//             static constexpr const char* g_names[] = {"First", "Second"};
//             static constexpr ZevMeta::EnumValueInt g_values[] = {First, Second};
//             static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 2};
//             return g_info;
//         }
//         ZEV_SMART_ENUM(E)
//     };
//
// The tables are constant data; a value holds only the index of its entry.
// Two values compare by their integers (the base Utils::ComparableT).
// Values are plain values: any thread may use its own copy.

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ComparableT.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZevMeta
{
    using EnumValueInt = std::int32_t;

    // The names and integers of one enumeration, in declaration order.
    struct EnumRawInfo
    {
        const char* const* names;
        const EnumValueInt* values;
        std::uint64_t count;

        constexpr bool IsValidIndex(std::size_t index) const { return index < count; }
    };

    // A plain enumeration value: how an enumerator is handed to FromInt, and
    // a record field type of its own.
    struct EnumValue
    {
        EnumValue(EnumValueInt value = 0) : m_value(value) {}

        EnumValueInt m_value;
    };

    class SmartEnum
    {
    public:
        class ConvertionException : public ESS::Exception
        {
        public:
            using ESS::Exception::Exception;
        };

        // An index at or beyond the count is fatal.
        virtual void SetValueIndex(std::size_t index) = 0;
        virtual std::size_t GetValueIndex() const = 0;
        virtual ~SmartEnum() = default;
        virtual const EnumRawInfo& GetRawInfo() const = 0;

        // Selects the first entry with that integer. Unknown: false and the
        // value unchanged, or with throwOnError ConvertionException
        // "Enum (<type>) value <n> is not valid.".
        bool FromInt(EnumValue value, bool throwOnError);

        // Selects the first entry with exactly that name (case and blanks
        // count). Unknown: false, or ConvertionException "Enum (<type>) does
        // not have value of <name>".
        bool FromString(const std::string& name, bool throwOnError);

        std::string ToString() const;
        int CastToInt() const;

    protected:
        SmartEnum() = default;
        SmartEnum(const SmartEnum&) = default;
        SmartEnum& operator=(const SmartEnum&) = default;

    private:
        [[noreturn]] void ThrowConvertion(const std::wstring& what) const;
    };

    // Every name of the value's enumeration, in declaration order.
    std::vector<std::string> SmartEnumValues(const SmartEnum& value);
}

// The members every enumeration repeats: its current index, the constructors
// (the first declared value by default; an enumerator converts implicitly)
// and the three virtual operations.
// Written inside the enumeration's class, so that the index check names the
// enumeration's own header.
#define ZEV_SMART_ENUM(Name)                                                            \
public:                                                                                 \
    Name() { FromInt(RawInfo().values[0], true); }                                      \
    Name(EnumType value) { FromInt(static_cast<::ZevMeta::EnumValueInt>(value), true); } \
    Name(const Name&) = default;                                                        \
    Name& operator=(const Name&) = default;                                             \
    void SetValueIndex(std::size_t val) override                                        \
    {                                                                                   \
        ESS_ASSERT(RawInfo().IsValidIndex(val));                                        \
        m_index = val;                                                                  \
    }                                                                                   \
    std::size_t GetValueIndex() const override { return m_index; }                      \
    const ::ZevMeta::EnumRawInfo& GetRawInfo() const override { return RawInfo(); }     \
                                                                                        \
private:                                                                                \
    std::size_t m_index = 0;
