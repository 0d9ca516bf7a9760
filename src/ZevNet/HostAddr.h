#pragma once
// ZevNet::HostAddr: the one value in which the system names a network
// endpoint: a host (a name or a literal IPv4/IPv6 address), an optional
// service name that the resolver uses instead of the port (written in front
// of the host as "service://host"), and a port (-1: none).
//
// Consistency rule, checked by every constructor that takes values (fatal
// "IsConsistent()" otherwise): the empty address (no host, no service, port
// -1); or no service, a host and a port in 0..65535; or a service and any
// port but -1. Text that comes from configuration or a command line must be
// checked with the static IsConsistent (and, where an endpoint is needed,
// with TryConvert*EndPoint) before it reaches a constructor.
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
