#pragma once
// Utils::WeakRefHost and Utils::WeakRef: a host hands out references to
// values; a reference reaches its value only while the host lives. Asking
// for the value of a reference whose host has gone is fatal ("Valid()"), so
// a dead host is detected instead of read.
//
// Copies of a reference share one body. A body is registered with its host
// from its creation until the body (its last reference) or the host ends;
// the host's end clears every registered body's owner, so a reference that
// outlives its host never touches it again, whichever thread drops it.
//
// Host and references belong to the host's thread: every host operation
// checks it (fatal "Current()"), and the last copy of a reference must be
// dropped there while the host lives. T may be a reference type; the body
// then keeps the reference, not a copy of the object.

#include "ESS/ErrorsSubsystem.h"
#include "Utils/IBasicInterface.h"
#include "Utils/ThreadContextChecker.h"

#include <boost/make_shared.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include <list>

namespace Utils
{
    namespace detail
    {
        class IWeakRef : public IBasicInterface
        {
        public:
            // The other side of a binding ends: a host tells its bodies, a
            // body tells its host.
            virtual void Delete(const IWeakRef* sender) = 0;
        };
    }

    template<class T>
    class WeakRef;

    class WeakRefHost : public detail::IWeakRef, boost::noncopyable
    {
    public:
        WeakRefHost();
        // Clears the owner of every registered body, in order of creation.
        ~WeakRefHost() override;

        // A reference to value, valid while this host lives.
        template<class T>
        WeakRef<T> Create(T value);

        // A body ends: fatal "i != m_binds.end()" when it is not registered.
        void Delete(const detail::IWeakRef* body) override;

        // No body registered.
        bool Empty() const;

    private:
        ThreadContextChecker m_checker;
        std::list<detail::IWeakRef*> m_binds;
    };

    template<class T>
    class WeakRef
    {
    public:
        class Body : public detail::IWeakRef, boost::noncopyable
        {
        public:
            Body(detail::IWeakRef* owner, T value) : m_pOwner(owner), m_value(value) {}

            // Unregisters from the host while it lives.
            ~Body() override
            {
                if (m_pOwner) m_pOwner->Delete(this);
            }

            // The host ends.
            void Delete(const detail::IWeakRef* pSender) override
            {
                ESS_ASSERT(m_pOwner == pSender);
                m_pOwner = nullptr;
            }

            bool Valid() const { return m_pOwner != nullptr; }

            const T& Value() const
            {
                ESS_ASSERT(Valid());
                return m_value;
            }

        private:
            detail::IWeakRef* m_pOwner;
            T m_value;
        };

        // An empty reference, bound to no host.
        WeakRef() = default;
        explicit WeakRef(boost::shared_ptr<Body> body) : m_body(std::move(body)) {}

        // True without a body or once the host has gone.
        bool Empty() const { return m_body == nullptr || !m_body->Valid(); }

        // Both empty, or both valid with equal values.
        bool operator==(const WeakRef& other) const
        {
            if (Empty() || other.Empty()) return Empty() && other.Empty();
            return Value() == other.Value();
        }

        // Fatal "m_body != 0" for a reference without a body, and "Valid()"
        // once the host has gone.
        const T& Value() const
        {
            ESS_ASSERT(m_body != 0);
            return m_body->Value();
        }

    private:
        boost::shared_ptr<Body> m_body;
    };

    template<class T>
    WeakRef<T> WeakRefHost::Create(T value)
    {
        m_checker.Assert();
        boost::shared_ptr<typename WeakRef<T>::Body> pBody =
            boost::make_shared<typename WeakRef<T>::Body>(this, value);
        ESS_ASSERT(pBody != 0);
        m_binds.push_back(pBody.get());
        return WeakRef<T>(std::move(pBody));
    }
}
