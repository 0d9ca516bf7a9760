/*
 * Keeps nulls and duplicates out of the list, so RunMethodForEach can call through each pointer
 * unchecked and once per output.
 */
#include "TestFw/TestFwOutputtersList.h"

#include "ESS/ErrorsSubsystem.h"

#include <algorithm>

namespace TestFw
{
    void TestFwOutputtersList::Add(ITestFwOutputStream* pOutputter)
    {
        ESS_ASSERT(pOutputter != 0);
        ESS_ASSERT(Find(pOutputter) < 0);
        m_list.push_back(pOutputter);
    }

    int TestFwOutputtersList::Find(const ITestFwOutputStream* pOutputter) const
    {
        // Outputs are compared by address, not by content.
        auto it = std::find(m_list.begin(), m_list.end(), pOutputter);
        return it == m_list.end() ? -1 : static_cast<int>(it - m_list.begin());
    }
}
