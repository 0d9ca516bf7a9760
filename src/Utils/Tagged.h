#pragma once
// Utils::Tagged<Tag, T>: a value of type T that carries a tag type, so that
// two values of one underlying type (say, two kinds of identifier) are
// different types and cannot be mixed up. Built and assigned from T, copied
// freely. A plain value.

#include <utility>

namespace Utils
{
    template<class Tag, class T>
    class Tagged
    {
    public:
        Tagged() = default;
        Tagged(T value) : m_value(std::move(value)) {}

        Tagged& operator=(T value)
        {
            m_value = std::move(value);
            return *this;
        }

        const T& Value() const { return m_value; }

        bool operator==(const Tagged&) const = default;

    private:
        T m_value{};
    };
}
