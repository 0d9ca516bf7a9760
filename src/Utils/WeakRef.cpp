/*
 * Keeps the host's list of live bodies in step as bodies end and when the host itself ends.
 */
#include "Utils/WeakRef.h"

#include <algorithm>

namespace Utils
{
    WeakRefHost::WeakRefHost() : m_checker(true)
    {
    }

    WeakRefHost::~WeakRefHost()
    {
        m_checker.Assert();
        // Delete clears the body's owner without calling back here, so the list stays unchanged
        // during the walk.
        for (detail::IWeakRef* body : m_binds) body->Delete(this);
        m_binds.clear();
    }

    void WeakRefHost::Delete(const detail::IWeakRef* body)
    {
        m_checker.Assert();
        const auto i = std::find(m_binds.begin(), m_binds.end(), body);
        ESS_ASSERT(i != m_binds.end());
        m_binds.erase(i);
    }

    bool WeakRefHost::Empty() const
    {
        m_checker.Assert();
        return m_binds.empty();
    }
}
