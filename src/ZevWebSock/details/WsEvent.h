#pragma once
// What a connection's I/O side reports to its owner side, and what the
// client connector reports to the I/O side; the interface through which the
// owner side reaches the I/O side.
//
// Flow control between the two sides, both ways counted in messages and in
// WsData::HeldSize() bytes: the I/O side reports the messages it has written
// (Written), so that the owner side knows how many it handed over are still
// unwritten; the owner side reports the received messages its owner has
// taken (Consumed), and the I/O side reads no further while too many it
// reported are not taken yet.

#include "Utils/CrossThreadRef.h"
#include "Utils/ThreadSyncEvent.h"
#include "ZevWebSock/SockAddrInfo.h"
#include "ZevWebSock/WsData.h"
#include "ZevWebSock/WsError.h"

#include <boost/function.hpp>

#include <cstddef>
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
            // Messages written since the last such report.
            struct Written
            {
                std::size_t m_messages;
                std::size_t m_bytes;
            };
        }

        using WsEvent = std::variant<Events::Error, Events::RecvData, Events::Connected, Events::Written>;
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
            // The owner has taken that many received messages (and bytes).
            virtual void Consumed(std::size_t messages, std::size_t bytes) = 0;
            // The owner is going: the messages it was given are written, within
            // WsTimeouts::m_close; `closed` is made ready then (at once when
            // the connection is not open).
            virtual void Close(const boost::shared_ptr<Utils::ThreadSyncEvent>& closed) = 0;
        };

        using IWsSocketRef = Utils::CtRefImpl::CrossThreadRef<IWsSocket*>;
    }
}
