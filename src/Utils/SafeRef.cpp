/*
 * Counts the references to an object and checks in its destructor that none is left. Taking or
 * releasing one changes the atomic counter first, then the debug list if there is one, and calls
 * the callback last, once the list's mutex is free again. The counter alone decides whether the
 * check fails; the list just adds detail to the failure text.
 */
#include "Utils/SafeRef.h"

#include "Utils/LockGuard.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <typeinfo>

namespace Utils
{
    bool SafeRefDebugModeEnabled()
    {
        return false;
    }

    // ---------------------------------------------------------------------
    // SafeRefServerDebug

    SafeRefServerDebug::List::iterator SafeRefServerDebug::Find(BaseSafeRef* ref)
    {
        // Linear search; the caller must already hold m_mutex and keep it while it uses the
        // iterator.
        return std::find_if(m_list.begin(), m_list.end(),
                            [ref](const std::unique_ptr<Item>& item) { return item->ref == ref; });
    }

    void SafeRefServerDebug::Add(BaseSafeRef* pRef, const SafeRefServer* server)
    {
        LockGuard lock(m_mutex);
        ESS_ASSERT(Find(pRef) == m_list.end());
        if (m_ownerTypeName.empty())
        {
            m_ownerTypeName = typeid(*server).name();
        }
        m_list.push_back(std::make_unique<Item>(Item{pRef, m_ownerTypeName}));
    }

    void SafeRefServerDebug::Remove(BaseSafeRef* pRef)
    {
        LockGuard lock(m_mutex);
        auto i = Find(pRef);
        // If two references were live when the list was created, m_untracked starts at 2 and two
        // unlisted releases are accepted; a third reaches the assert below.
        if (i == m_list.end() && m_untracked > 0)
        {
            --m_untracked;
            return;
        }
        ESS_ASSERT(i != m_list.end());
        m_list.erase(i);
    }

    bool SafeRefServerDebug::IsEmpty()
    {
        LockGuard lock(m_mutex);
        return m_list.empty();
    }

    std::string SafeRefServerDebug::GetItemsInfo()
    {
        LockGuard lock(m_mutex);
        ESS_ASSERT(m_list.size() > 0);
        std::string report = "~SafeRef list\n";
        for (const auto& item : m_list)
        {
            report += item->GetInfo() + "\n";
        }
        return report;
    }

    std::string SafeRefServerDebug::Item::GetInfo() const
    {
        return "Server " + ownerTypeName + "; Ref " + ref->GetTypeInfo();
    }

    // ---------------------------------------------------------------------
    // SafeRefServer

    SafeRefServer::SafeRefServer(bool* result)
    {
        Init(result);
    }

    SafeRefServer::SafeRefServer(const std::string& name, bool* result) : m_name(name)
    {
        Init(result);
    }

    void SafeRefServer::Init(bool* result)
    {
        // The destructor writes through this pointer, so the flag must outlive the object.
        m_result = result;
        if (m_result != nullptr)
        {
            *m_result = true;
        }
    }

    void SafeRefServer::IncSafeRef(BaseSafeRef* ref) const
    {
        const int prevVal = m_count.Inc() - 1;
        // Just the step from 0 to 1 can store the name, and later ones keep it. Relaxed order is
        // enough because the pointer leads to static text and publishes no other data.
        if (prevVal == 0 && m_typeName.load(std::memory_order_relaxed) == nullptr)
        {
            m_typeName.store(typeid(*this).name(), std::memory_order_relaxed);
        }
        if (m_debug)
        {
            m_debug->Add(ref, this);
            if (m_debugFn)
            {
                m_debugFn(SafeRefDebug::EvRef{ref, true});
            }
        }
    }

    void SafeRefServer::DecSafeRef(BaseSafeRef* ref) const
    {
        const int prevVal = m_count.Dec() + 1;
        // A release without a matching take brings the count from 0 to -1, so prevVal is 0 and
        // this fires.
        ESS_ASSERT(prevVal > 0);
        if (m_debug)
        {
            m_debug->Remove(ref);
            if (m_debugFn)
            {
                m_debugFn(SafeRefDebug::EvRef{ref, false});
            }
        }
    }

    void SafeRefServer::SetDebug(const SafeRefDebug::CallbackFn& fn)
    {
        if (m_debugFn)
        {
            ESS_ASSERT(!fn);
            m_debugFn.clear();
            return;
        }
        ESS_ASSERT(fn);
        m_debugFn = fn;
        // A list left from an earlier debug phase is reused: it has kept tracking, whereas a new
        // one would count its listed references as untracked.
        if (!m_debug)
        {
            m_debug = boost::make_shared<SafeRefServerDebug>(m_count.AtomicLoad());
        }
    }

    std::string SafeRefServer::FailureText() const
    {
        std::string text = "~SafeRefServer " + std::to_string(m_count.AtomicLoad());
        // The stored name is needed because typeid(*this), evaluated during the destructor, would
        // give SafeRefServer and not the derived class.
        if (const char* typeName = m_typeName.load(std::memory_order_relaxed))
        {
            text += " TYPE {" + std::string(typeName) + "}";
        }
        if (!m_name.empty())
        {
            text += " NAME " + m_name;
        }
        // References taken before debug mode was switched on are not listed,
        // so the list may be empty while references live.
        if (m_debug && !m_debug->IsEmpty())
        {
            text += " EXTRA " + m_debug->GetItemsInfo();
        }
        return text;
    }

    SafeRefServer::~SafeRefServer()
    {
        if (m_count.AtomicLoad() == 0)
        {
            return;
        }
        const std::string text = FailureText();
        if (m_result != nullptr)
        {
            *m_result = false;
            return;
        }
        // The callback must run before DoAssert, which ends the process. With a result flag
        // neither is reached.
        if (m_debugFn)
        {
            m_debugFn(SafeRefDebug::EvFailed{text});
        }
        ESS::DoAssert(ESS::ToWide(text), ESS_HERE, true);
    }
}
