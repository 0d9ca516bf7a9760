/*
 * Builds endpoint values and holds them to one consistency rule. Each constructor taking values
 * first fills m_addr and m_port, then applies the static IsConsistent: the text one throws on a
 * violation, the other two assert. There are no setters, so the rule is checked only at
 * construction.
 */
#include "ZevNet/HostAddr.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ManagedList.h"
#include "Utils/StringUtilsTempl.h"

#include <cstdlib>

namespace ZevNet
{
    HostAddr::Addr::Addr(const std::string& text)
    {
        Utils::ManagedList<std::string> pieces(true, false);
        Utils::StringParser(text, "://", pieces, true);
        if (pieces.Size() == 1)
        {
            m_host = *pieces[0];
        }
        else if (pieces.Size() == 2)
        {
            m_service = *pieces[0];
            m_host = *pieces[1];
        }
        else
        {
            ESS_THROW(ESS::Exception, ESS::ToWide(text + " is an incorrect address"));
        }
    }

    HostAddr::Addr::Addr(const boost::asio::ip::address& address)
    {
        boost::system::error_code ec;
        m_host = address.to_string(ec);
        ESS_ASSERT(!ec);
    }

    HostAddr::HostAddr(SpecHost host, int port) : m_addr(SpecHost2Str(host)), m_port(port)
    {
        CheckConsistent();
    }

    HostAddr::HostAddr(const std::string& text, int port) : m_addr(text), m_port(port)
    {
        // An empty text has already thrown while m_addr was built, so this constructor does not
        // yield the empty address, even with port -1.
        if (!IsConsistent())
        {
            ESS_THROW(ESS::Exception, ESS::ToWide(text + " with port " + std::to_string(port) +
                                                  " is an incorrect address"));
        }
    }

    HostAddr::HostAddr(const boost::asio::ip::address& address, int port) : m_addr(address), m_port(port)
    {
        CheckConsistent();
    }

    bool HostAddr::IsConsistent(const std::string& host, const std::string& service, int port)
    {
        // Tested first because port -1 would fail the range check below.
        if (host.empty() && service.empty() && port == -1)
        {
            return true;
        }
        if (service.empty())
        {
            return !host.empty() && port >= 0 && port <= 65535;
        }
        // With a service the port is not range-checked and the host may be empty, since name
        // resolution takes the service in place of the port.
        return port != -1;
    }

    bool HostAddr::IsConsistent() const
    {
        return IsConsistent(m_addr.m_host, m_addr.m_service, m_port);
    }

    void HostAddr::CheckConsistent() const
    {
        ESS_ASSERT(IsConsistent());
    }

    std::string HostAddr::SpecHost2Str(SpecHost host)
    {
        switch (host)
        {
        case LocalHostV4: return "127.0.0.1";
        case LocalHostV6: return "::1";
        case BroadcastV4: return "255.255.255.255";
        case AnyV4: return "0.0.0.0";
        case AnyV6: return "::";
        }
        // Reached only by a value cast into the enum from outside its list; the abort keeps
        // control from running off the end without a result.
        ESS_HALT(L"Wrong enum");
        std::abort();
    }

    bool HostAddr::IsEmpty() const
    {
        return m_addr.m_host.empty() && m_addr.m_service.empty() && m_port == -1;
    }

    std::string HostAddr::ToString() const
    {
        return "Host: " + m_addr.m_host + " Service: " + m_addr.m_service + " Port: " + std::to_string(m_port);
    }

    bool HostAddr::operator==(const HostAddr& other) const
    {
        return m_addr.m_service == other.m_addr.m_service && m_port == other.m_port &&
               m_addr.m_host == other.m_addr.m_host;
    }
}
