#pragma once
// ZevNet::InternalDnsResolver<Protocol>: asynchronous name resolution of a
// ZevNet::HostAddr for the sockets' I/O sides, on NetThread (made, used and
// destroyed there; fatal elsewhere). The query is the host with the service,
// or with the port in decimal when there is no service; no flags, so every
// address the system returns is listed, in its order. No cache, no time
// limit. Destroying it cancels a pending resolution, whose completion then
// does nothing.

#include "Utils/AliveCallback.h"
#include "Utils/ThreadContextChecker.h"
#include "ZevNet/HostAddr.h"

#include <boost/asio/io_context.hpp>
#include <boost/function.hpp>
#include <boost/system/error_code.hpp>

#include <string>

namespace ZevNet
{
    template<class Protocol>
    class InternalDnsResolver
    {
    public:
        using Results = typename Protocol::resolver::results_type;
        using Done = boost::function<void(const boost::system::error_code&, const Results&)>;

        explicit InternalDnsResolver(boost::asio::io_context& context) : m_resolver(context) {}

        void Resolve(const HostAddr& addr, const Done& done)
        {
            m_context.Assert();
            const std::string service = addr.Service().empty() ? std::to_string(addr.Port()) : addr.Service();
            m_resolver.async_resolve(addr.Host(), service, m_alive->Make(done));
        }

    private:
        // Destroyed in reverse: the guard first, then the check, then the
        // resolver (which cancels what is pending).
        typename Protocol::resolver m_resolver;
        Utils::ThreadContextChecker m_context;
        Utils::AliveCallback<Utils::details::ThreadUnsafe> m_alive;
    };
}
