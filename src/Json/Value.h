#pragma once
// Json::Value: one JSON value of the system's own JSON layer: null, a
// boolean, a signed or an unsigned 64-bit integer, a real, a wide string, an
// array or an object. An object is a list of (name, value) members in the
// order in which they were added; the writer keeps that order, and the
// reader gives every name once (the last of repeated names wins).
//
// A plain value: copies are deep, moves are cheap. A value is not locked;
// any number of threads may read one value that nobody changes.

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Json
{
    class Value;

    using Array = std::vector<Value>;
    using Member = std::pair<std::wstring, Value>;
    using Object = std::vector<Member>;

    // The order of the alternatives of Value's storage.
    enum class Type
    {
        Null,
        Bool,
        Int,
        UInt,
        Real,
        String,
        Array,
        Object,
    };

    class Value
    {
    public:
        Value() noexcept = default;
        Value(std::nullptr_t) noexcept {}
        Value(const wchar_t* text) : m_data(std::wstring(text)) {}
        Value(std::wstring text) noexcept : m_data(std::move(text)) {}
        Value(double real) noexcept : m_data(real) {}
        Value(Array array) noexcept : m_data(std::move(array)) {}
        Value(Object object) noexcept : m_data(std::move(object)) {}

        // bool is a boolean; every other integer type is a signed or an
        // unsigned 64-bit integer after its own signedness.
        template<class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
        Value(T number) noexcept
        {
            if constexpr (std::is_same_v<T, bool>) m_data = number;
            else if constexpr (std::is_signed_v<T>) m_data = static_cast<std::int64_t>(number);
            else m_data = static_cast<std::uint64_t>(number);
        }

        Type GetType() const { return static_cast<Type>(m_data.index()); }
        bool Is(Type type) const { return GetType() == type; }

        // Each accessor asserts (fatally) that the value is of its kind.
        bool GetBool() const;
        std::int64_t GetInt() const;
        std::uint64_t GetUInt() const;
        double GetReal() const;
        const std::wstring& GetString() const;
        const Array& GetArray() const;
        Array& GetArray();
        const Object& GetObject() const;
        Object& GetObject();

        // Equal kinds (a signed and an unsigned integer differ even when
        // equal in number) and equal contents: objects regardless of member
        // order, arrays in order, reals exactly.
        friend bool operator==(const Value& a, const Value& b);

    private:
        std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::wstring, Array, Object> m_data;
    };
}
