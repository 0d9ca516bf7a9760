/*
 * Splits a port list into its head and a copied remainder, leaving the set itself unchanged.
 */
#include "OrvaneVdi/Common/PortSet.h"

#include "ESS/ErrorsSubsystem.h"

namespace OrvaneVdi::Common
{
    int PortSet::First() const
    {
        ESS_ASSERT(!m_ports.empty());
        return m_ports.front();
    }

    PortSet PortSet::WithoutFirst() const
    {
        // On an empty vector, begin() + 1 below would step past the end.
        if (m_ports.empty()) return PortSet();
        return PortSet{std::vector<int>(m_ports.begin() + 1, m_ports.end())};
    }
}
