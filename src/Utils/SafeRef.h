#pragma once
// Guarded references: non-owning references whose target counts them.
//  - Utils::SafeRefServer: the base of every object that others refer to. It
//    counts the live references and, when it is destroyed while any is left,
//    ends the process with "~SafeRefServer <count> TYPE {<type>} NAME <name>"
//    (or, when constructed with a result flag, reports through the flag).
//    Classes that reach it along several paths derive from it virtually.
//  - Utils::SafeRef<T>: a counted reference to the interface T of such an
//    object; it does not keep the target alive.
// References may be taken and released on any thread (atomic count, no lock).
// Nobody may take a new reference to an object whose destruction has begun.

#include "ESS/ErrorsSubsystem.h"
#include "Utils/AtomicTypes.h"
#include "Utils/IBasicInterface.h"
#include "Utils/SafeRefDebug.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <string>

namespace Utils
{
    // The polymorphic root of all references.
    class BaseSafeRef
    {
    public:
        virtual std::string GetTypeInfo() const = 0;
        virtual ~BaseSafeRef() = default;
    };

    // How a reference reaches its target's counter.
    class ISafeRefOwner : public IBasicInterface
    {
    public:
        virtual void IncSafeRef(BaseSafeRef* ref) const = 0;
        virtual void DecSafeRef(BaseSafeRef* ref) const = 0;
    };

    class SafeRefServer : public virtual ISafeRefOwner
    {
    public:
        // A non-null result flag is set to true now and to false when the
        // object is destroyed with live references, which then is not fatal.
        explicit SafeRefServer(bool* result = nullptr);
        explicit SafeRefServer(const std::string& name, bool* result = nullptr);
        SafeRefServer(const SafeRefServer&) = delete;
        SafeRefServer& operator=(const SafeRefServer&) = delete;

        // The dangling-reference check.
        ~SafeRefServer() override;

        // Stores the result flag after construction (see the constructor).
        void Init(bool* result);

        void IncSafeRef(BaseSafeRef* ref) const override;
        void DecSafeRef(BaseSafeRef* ref) const override;

        // fn set: switches debug mode on (a callback must not be set yet).
        // fn empty: switches the callback off (one must be set); the list
        // stays and keeps tracking. Call it before the object is shared with
        // other threads.
        void SetDebug(const SafeRefDebug::CallbackFn& fn);

    private:
        std::string FailureText() const;

        mutable AtomicInt m_count;
        boost::shared_ptr<SafeRefServerDebug> m_debug;
        // The dynamic type's name, noted when the first reference is taken
        // (a static text: nothing is allocated per object).
        mutable std::atomic<const char*> m_typeName{nullptr};
        std::string m_name;
        bool* m_result = nullptr;
        SafeRefDebug::CallbackFn m_debugFn;
    };

    template<class T>
    class SafeRef : public BaseSafeRef
    {
    public:
        // An empty reference: counts nothing, may be copied and assigned.
        SafeRef() = default;

        // A reference to intf, counted by owner (the target's server).
        SafeRef(const ISafeRefOwner* owner, T* intf) : m_owner(owner), m_pIntf(intf) { Take(); }

        SafeRef(const SafeRef& other) : m_owner(other.m_owner), m_pIntf(other.m_pIntf) { Take(); }

        SafeRef& operator=(const SafeRef& other)
        {
            Release();
            m_owner = other.m_owner;
            m_pIntf = other.m_pIntf;
            Take();
            return *this;
        }

        ~SafeRef() override { Release(); }

        bool IsEmpty() const { return m_owner == nullptr; }

        // Fatal on a reference without an interface.
        T* operator->() const
        {
            ESS_ASSERT(m_pIntf);
            return m_pIntf;
        }

        T& operator*() const { return *operator->(); }

        std::string GetTypeInfo() const override { return "<unsupported>"; }

    private:
        void Take()
        {
            if (m_owner != nullptr)
            {
                m_owner->IncSafeRef(this);
            }
        }

        void Release()
        {
            if (m_owner != nullptr)
            {
                m_owner->DecSafeRef(this);
            }
        }

        const ISafeRefOwner* m_owner = nullptr;
        T* m_pIntf = nullptr;
    };
}
