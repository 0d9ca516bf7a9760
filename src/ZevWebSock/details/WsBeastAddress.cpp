/*
 * Reads socket endpoints and turns them into addresses or typed errors, and sets the no-delay
 * option. The three lookups use the error_code overloads, so a failure does not throw, and leave
 * the conversion to ToAddress.
 */
#include "ZevWebSock/details/WsBeastAddress.h"

#include <fmt/xchar.h>

namespace ZevWebSock
{
    namespace details
    {
        namespace
        {
            // The location comes from the caller, so an error points to the lookup that failed and
            // not to this shared helper.
            AddressResult ToAddress(const boost::asio::ip::tcp::endpoint& endpoint,
                                    const boost::system::error_code& ec, const std::wstring& context,
                                    const wchar_t* which, const ESS::CppLocation& location)
            {
                // This must come before the endpoint is used: after a failure Asio returns a
                // default-constructed one, which says nothing about the socket.
                if (ec)
                {
                    const WsError err = MakeWsError(ec, context);
                    return AddressResult(err, location, err.m_msg);
                }
                const ZevNet::HostAddr addr(endpoint.address(), endpoint.port());
                if (addr.IsEmpty())
                {
                    const std::wstring text = fmt::format(L"Cannot get {} address from endpoint", which);
                    return AddressResult(WsError(WsErrorType::CannotGetAddressError, text), location, text);
                }
                return addr;
            }
        }

        void SetNoDelay(WsStream& stream)
        {
            // Taking the error code keeps set_option from throwing; its value is dropped on
            // purpose.
            boost::system::error_code ignored;
            boost::beast::get_lowest_layer(stream).socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
        }

        AddressResult LocalHostInf(WsStream& stream)
        {
            boost::system::error_code ec;
            const auto endpoint = boost::beast::get_lowest_layer(stream).socket().local_endpoint(ec);
            return ToAddress(endpoint, ec, L"local_endpoint failed", L"local", ESS_HERE);
        }

        AddressResult LocalHostInf(boost::asio::ip::tcp::acceptor& acceptor)
        {
            boost::system::error_code ec;
            const auto endpoint = acceptor.local_endpoint(ec);
            return ToAddress(endpoint, ec, L"local_endpoint failed", L"local", ESS_HERE);
        }

        AddressResult RemoteHostInf(WsStream& stream)
        {
            boost::system::error_code ec;
            // This can fail even just after a successful connect, when the peer has already gone,
            // so callers must check the result.
            const auto endpoint = boost::beast::get_lowest_layer(stream).socket().remote_endpoint(ec);
            return ToAddress(endpoint, ec, L"remote_endpoint failed", L"remote", ESS_HERE);
        }
    }
}
