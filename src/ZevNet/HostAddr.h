#pragma once
// ZevNet::HostAddr: the one value in which the system names a network
// endpoint: a host (a name or a literal IPv4/IPv6 address), an optional
// service name that the resolver uses instead of the port (written in front
// of the host as "service://host"), and a port (-1: none).
//
// Consistency rule, checked by every constructor that takes values: the
// empty address (no host, no service, port -1); or no service, a host and a
// port in 0..65535; or a service and any port but -1. The constructor that
// parses a text (configuration, command lines) refuses an inconsistent
// address with ESS::Exception, as it refuses a text it cannot split; the
// others take values of the program, and an inconsistent one is fatal
// ("IsConsistent()"). Where an endpoint is needed, an address from outside
// must also pass TryConvert*EndPoint before it reaches a socket.
//
// A plain value without a thread of its own; copied freely between threads.

#include <boost/asio/ip/address.hpp>

#include <string>

namespace ZevNet
{
    class HostAddr
    {
    public:
        // The fixed literal hosts.
        enum SpecHost
        {
            LocalHostV4 = 0,    // "127.0.0.1"
            LocalHostV6 = 1,    // "::1"
            BroadcastV4 = 2,    // "255.255.255.255"
            AnyV4 = 3,          // "0.0.0.0"
            AnyV6 = 4,          // "::"
        };

        // The address part: host and service.
        struct Addr
        {
            // Splits text at every "://", dropping empty pieces: one piece is
            // the host, two are service and host. No piece or more than two
            // throw ESS::Exception "<text> is an incorrect address". Nothing
            // else is checked (a colon and a port stay in the host).
            explicit Addr(const std::string& text);
            // The address's text form (IPv6 compressed, with its scope);
            // fatal "!ec" when it cannot be written.
            explicit Addr(const boost::asio::ip::address& address);
            Addr() = default;

            std::string m_host;
            std::string m_service;
        };

        // The empty address.
        HostAddr() = default;
        HostAddr(SpecHost host, int port);
        // Host and service parsed as Addr(text) does; may throw as it does.
        // Values that break the rule (a port outside 0..65535 or an empty
        // host without a service, a service with port -1) throw
        // ESS::Exception "<text> with port <port> is an incorrect address".
        HostAddr(const std::string& text, int port);
        HostAddr(const boost::asio::ip::address& address, int port);

        // The consistency rule for values not yet in an address.
        static bool IsConsistent(const std::string& host, const std::string& service, int port);
        bool IsConsistent() const;

        // The host text of the table above; fatal "Wrong enum" otherwise.
        static std::string SpecHost2Str(SpecHost host);

        bool IsEmpty() const;
        const std::string& Host() const { return m_addr.m_host; }
        const std::string& Service() const { return m_addr.m_service; }
        int Port() const { return m_port; }

        // "Host: <host> Service: <service> Port: <port>".
        std::string ToString() const;

        // Byte-wise, case-sensitive; no ordering.
        bool operator==(const HostAddr& other) const;
        bool operator!=(const HostAddr& other) const { return !(*this == other); }

    private:
        void CheckConsistent() const;

        Addr m_addr;
        int m_port = -1;
    };
}
