#pragma once
// What a connection's I/O side reports to its owner side, and what the
// client connector reports to the I/O side; the interface through which the
// owner side reaches the I/O side.

#include "Utils/CrossThreadRef.h"
#include "ZevWebSock/SockAddrInfo.h"
#include "ZevWebSock/WsData.h"
#include "ZevWebSock/WsError.h"

#include <boost/function.hpp>

#include <variant>

namespace ZevWebSock
{
    namespace details
    {
        namespace Events
        {
            struct Error
            {
                WsError m_error;
            };
            struct RecvData
            {
                WsData m_data;
            };
            struct Connected
            {
                SockAddrInfo m_addr;
            };
        }

        using WsEvent = std::variant<Events::Error, Events::RecvData, Events::Connected>;
        using WsEvCallback = boost::function<void(const WsEvent&)>;
        using WsEvRef = Utils::CtRefImpl::CrossThreadRef<WsEvCallback>;

        namespace Connect
        {
            struct Error
            {
                WsError m_error;
            };
            struct Connected
            {
                SockAddrInfo m_addr;
            };
        }

        using ConnectResult = std::variant<Connect::Error, Connect::Connected>;
        using ConnectCallback = boost::function<void(const ConnectResult&)>;

        // The I/O side as its owner side reaches it (on "AsioIo").
        class IWsSocket : public Utils::IBasicInterface
        {
        public:
            virtual void Send(const WsData& data) = 0;
        };

        using IWsSocketRef = Utils::CtRefImpl::CrossThreadRef<IWsSocket*>;
    }
}
