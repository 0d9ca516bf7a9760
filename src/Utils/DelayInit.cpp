#include "Utils/DelayInit.h"

#include "ESS/ErrorsSubsystem.h"

#include <algorithm>

namespace Utils
{
    DelayInitHost& DelayInitHost::Inst()
    {
        static DelayInitHost host;
        return host;
    }

    void DelayInitHost::Register(const boost::function<void ()>& f, int priority)
    {
        ESS_ASSERT(f);
        m_entries.emplace_back(f, priority);
    }

    void DelayInitHost::DoInit()
    {
        ESS_ASSERT(!m_initDone);

        std::sort(m_entries.begin(), m_entries.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });
        // An initialiser may register further entries, which may move the
        // list: walk the entries sorted here by index and call a copy. Later
        // registrations are dropped with the list, unrun.
        const std::size_t count = m_entries.size();
        for (std::size_t i = 0; i < count; ++i)
        {
            const boost::function<void ()> fn = m_entries[i].first;
            fn();
        }

        m_entries.clear();
        m_initDone = true;
    }
}
