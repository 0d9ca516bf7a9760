/*
 * Converts enumeration values to and from integers and names by searching the parallel tables that
 * GetRawInfo supplies. A value is stored as a table index through SetValueIndex, and a failed
 * search either returns false or throws through ThrowConvertion.
 */
#include "ZevMeta/ZevMetaEnum.h"

#include <boost/any.hpp>

#include <typeinfo>

namespace ZevMeta
{
    // The index need not equal the integer: with values {10, 20}, FromInt(20) stores index 1 and
    // CastToInt gives 20 again. The constructors of ZEV_SMART_ENUM call this from the
    // enumeration's own class, where the virtual calls already reach its overrides.
    bool SmartEnum::FromInt(EnumValue value, bool throwOnError)
    {
        const EnumRawInfo& info = GetRawInfo();
        for (std::size_t i = 0; i < info.count; ++i)
        {
            if (info.values[i] == value.m_value)
            {
                SetValueIndex(i);
                return true;
            }
        }
        if (throwOnError) ThrowConvertion(L"value " + std::to_wstring(value.m_value) + L" is not valid.");
        return false;
    }

    bool SmartEnum::FromString(const std::string& name, bool throwOnError)
    {
        const EnumRawInfo& info = GetRawInfo();
        for (std::size_t i = 0; i < info.count; ++i)
        {
            if (name == info.names[i])
            {
                SetValueIndex(i);
                return true;
            }
        }
        if (throwOnError) ThrowConvertion(L"does not have value of " + ESS::ToWide(name));
        return false;
    }

    std::string SmartEnum::ToString() const
    {
        const EnumRawInfo& info = GetRawInfo();
        const std::size_t index = GetValueIndex();
        ESS_ASSERT(info.IsValidIndex(index));
        return info.names[index];
    }

    int SmartEnum::CastToInt() const
    {
        const EnumRawInfo& info = GetRawInfo();
        const std::size_t index = GetValueIndex();
        ESS_ASSERT(info.IsValidIndex(index));
        return info.values[index];
    }

    // SmartEnum is polymorphic, so typeid(*this) names the concrete enumeration. The exception
    // carries an empty payload.
    void SmartEnum::ThrowConvertion(const std::wstring& what) const
    {
        // The type name as the run-time type information spells it, not
        // demangled.
        const std::wstring message = L"Enum (" + ESS::ToWide(typeid(*this).name()) + L") " + what;
        ESS::DoExceptionPayload<ConvertionException>(ESS_HERE, message, boost::any());
    }

    // Only the type of value matters here; its current index is not read.
    std::vector<std::string> SmartEnumValues(const SmartEnum& value)
    {
        const EnumRawInfo& info = value.GetRawInfo();
        return std::vector<std::string>(info.names, info.names + info.count);
    }
}
