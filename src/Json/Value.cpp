/*
 * Gives checked access to the alternative a value holds and compares two values in depth. The
 * accessors share one helper that asserts on a mismatched kind. Equality sends objects through a
 * name-sorted member comparison and leaves other kinds to the variant; nested values come back to
 * operator==.
 */
#include "Json/Value.h"

#include "ESS/ErrorsSubsystem.h"

#include <algorithm>

namespace
{
    // The alternative T of data, const when data is.
    template<class T, class TData>
    auto& Get(TData& data)
    {
        auto* p = std::get_if<T>(&data);
        ESS_ASSERT(p != nullptr);
        return *p;
    }

    // The members sorted by name; repeated names keep their relative order.
    std::vector<const Json::Member*> ByName(const Json::Object& object)
    {
        // Pointers spare deep copies of the members, but hold only while object is unchanged.
        std::vector<const Json::Member*> members;
        members.reserve(object.size());
        for (const Json::Member& m : object) members.push_back(&m);
        std::stable_sort(members.begin(), members.end(),
                         [](const Json::Member* a, const Json::Member* b) { return a->first < b->first; });
        return members;
    }

    bool SameMembers(const Json::Object& a, const Json::Object& b)
    {
        // Equal sizes also let std::equal below take just the start of the second range.
        if (a.size() != b.size()) return false;
        const std::vector<const Json::Member*> sortedA = ByName(a);
        const std::vector<const Json::Member*> sortedB = ByName(b);
        // Members pair up by sorted position: a:1, b:2 equals b:2, a:1, but with a repeated name
        // a:1, a:2 differs from a:2, a:1.
        return std::equal(sortedA.begin(), sortedA.end(), sortedB.begin(),
                          [](const Json::Member* x, const Json::Member* y) { return *x == *y; });
    }
}

namespace Json
{
    bool Value::GetBool() const { return Get<bool>(m_data); }
    std::int64_t Value::GetInt() const { return Get<std::int64_t>(m_data); }
    std::uint64_t Value::GetUInt() const { return Get<std::uint64_t>(m_data); }
    double Value::GetReal() const { return Get<double>(m_data); }
    const std::wstring& Value::GetString() const { return Get<std::wstring>(m_data); }
    const Array& Value::GetArray() const { return Get<Array>(m_data); }
    Array& Value::GetArray() { return Get<Array>(m_data); }
    const Object& Value::GetObject() const { return Get<Object>(m_data); }
    Object& Value::GetObject() { return Get<Object>(m_data); }

    bool operator==(const Value& a, const Value& b)
    {
        // Must come first: GetObject on b would assert if only a were an object.
        if (a.m_data.index() != b.m_data.index()) return false;
        if (a.Is(Type::Object)) return SameMembers(a.GetObject(), b.GetObject());
        return a.m_data == b.m_data;
    }
}
