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
        for (const auto& entry : m_entries)
            entry.first();

        m_entries.clear();
        m_initDone = true;
    }
}
