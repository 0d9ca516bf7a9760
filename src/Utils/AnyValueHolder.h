#pragma once
// Utils::AnyValueHolder: a shared handle to a value of any type. Empty when
// default-constructed; copies share the value. Carries the destroy result of
// a cross-thread reference host. Not locked: the value is immutable once held.

#include <boost/any.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

namespace Utils
{
    class AnyValueHolder
    {
    public:
        AnyValueHolder() = default;
        template<class T>
        explicit AnyValueHolder(const T& value) : m_value(boost::make_shared<const boost::any>(value))
        {
        }

        bool Empty() const { return !m_value; }
        // Null when empty.
        const boost::any* Value() const { return m_value.get(); }

    private:
        boost::shared_ptr<const boost::any> m_value;
    };
}
