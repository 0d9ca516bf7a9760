#pragma once
// OrvaneVdi::Common::PortSet: the ports a server may still try, in order. A
// plain value.

#include <vector>

namespace OrvaneVdi::Common
{
    struct PortSet
    {
        // Fatal "!m_ports.empty()" on an empty set.
        int First() const;
        // Every port but the first, in order; empty for an empty set.
        PortSet WithoutFirst() const;

        std::vector<int> m_ports;
    };
}
