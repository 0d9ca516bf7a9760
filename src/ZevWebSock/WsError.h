#pragma once
// The error every WebSocket object reports to its owner.
//
//  - ZevWebSock::WsErrorType: what kind of failure it was.
//  - ZevWebSock::WsError: the type and a wide text; "<type> '<text>'" as text.
//  - ZevWebSock::WsErrorException: an ESS::Exception carrying a WsError.
//  - details::ToWsErrorType / details::ToString / details::MakeWsError: the
//    translation of Boost.System error codes, which looks at the code's value
//    only, whatever its category: 1, 2, 125 are ClosedError (a WebSocket
//    close or time-out, end of stream, an aborted operation); 13 and 98
//    AddressInUseError; anything else AsioGenericError.
//
// Plain values, copied between threads.

#include "ESS/Exceptions.h"
#include "ZevMeta/ZevMetaEnum.h"

#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include <string>

namespace ZevWebSock
{
    class WsErrorType : public Utils::ComparableT<WsErrorType>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType
        {
            CannotGetAddressError = 0,
            SendQueueLimitReachedError = 1,
            CannotCreateServerSocketError = 2,
            CannotSendInTheStateError = 3,
            CannotCreateServer = 4,
            AddressInUseError = 5,
            ClosedError = 6,
            AsioGenericError = 7,
        };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {
                "CannotGetAddressError", "SendQueueLimitReachedError", "CannotCreateServerSocketError",
                "CannotSendInTheStateError", "CannotCreateServer", "AddressInUseError", "ClosedError",
                "AsioGenericError"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {
                CannotGetAddressError, SendQueueLimitReachedError, CannotCreateServerSocketError,
                CannotSendInTheStateError, CannotCreateServer, AddressInUseError, ClosedError, AsioGenericError};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 8};
            return g_info;
        }

        ZEV_SMART_ENUM(WsErrorType)
    };

    struct WsError
    {
        WsError() = default;
        WsError(WsErrorType type, const std::wstring& msg) : m_type(type), m_msg(msg) {}

        // "<type name> '<text>'".
        std::wstring ToString() const;

        WsErrorType m_type;
        std::wstring m_msg;
    };

    class WsErrorException : public ESS::BaseExceptionT<WsError>
    {
    public:
        using ESS::BaseExceptionT<WsError>::BaseExceptionT;
    };

    namespace details
    {
        WsErrorType ToWsErrorType(const boost::system::error_code& code);

        // "<value> | [<context> | ]<description>"; the description is the
        // code's what() (message, category, value, location) when full is
        // set, else its message.
        std::wstring ToString(const boost::system::error_code& code, bool full, const std::wstring& context);
        // The same with the exception's what() as the description.
        std::wstring ToString(const boost::system::system_error& e, const std::wstring& context);

        // The error record of a failed operation: the translated type and
        // the full description with the context.
        WsError MakeWsError(const boost::system::error_code& code, const std::wstring& context);
    }
}
