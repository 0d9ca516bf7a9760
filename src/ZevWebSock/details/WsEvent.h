#pragma once
// What a connection's I/O side reports to its owner side, and what the
// client connector reports to the I/O side; the interface through which the
// owner side reaches the I/O side.
//
// Flow control between the two sides, both ways counted in messages and in
// WsData::HeldSize() bytes: the I/O side reports the messages it has written
// (Written), so that the owner side knows how many it handed over are still
// unwritten; the owner side reports how many received messages its owner has
// taken (Consumed), and the I/O side reads no further while too many it
// reported are not taken yet. It keeps those, so that an owner that goes can
// take them back (TakeUnread).

#include "Utils/CrossThreadRef.h"
#include "Utils/ThreadSyncEvent.h"
#include "ZevWebSock/SockAddrInfo.h"
#include "ZevWebSock/WsData.h"
#include "ZevWebSock/WsError.h"

#include <boost/function.hpp>

#include <cstddef>
#include <variant>
#include <vector>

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

        // Made ready by the I/O side when it has done what the owner side,
        // which waits for it, asked; and the messages it hands back then.
        using ReadyRef = boost::shared_ptr<Utils::ThreadSyncEvent>;
        using MessagesRef = boost::shared_ptr<std::vector<WsData>>;

        // The I/O side as its owner side reaches it (on "AsioIo").
        class IWsSocket : public Utils::IBasicInterface
        {
        public:
            virtual void Send(const WsData& data) = 0;
            // The owner has taken the first `messages` received messages it
            // was not yet told of.
            virtual void Consumed(std::size_t messages) = 0;
            // Every message reported and not yet Consumed, in order, into
            // `unread`; from then on nothing read is reported, and reading
            // stops.
            virtual void TakeUnread(const MessagesRef& unread, const ReadyRef& ready) = 0;
            // Every message given that the connection never wrote, once its
            // sending has ended, in order, into `unsent`: the message of a
            // write that failed and those queued behind it (or those still
            // waiting when Close ended it), then those given after the end.
            virtual void TakeUnsent(const MessagesRef& unsent, const ReadyRef& ready) = 0;
            // The owner is going: the messages it was given are written, within
            // WsTimeouts::m_close; `closed` is made ready then (at once when
            // the connection never opened, or has ended both ways). With
            // `beyond`, what is read meanwhile beyond the receive window is not
            // dropped: `closed` is made ready early, with the messages kept
            // unread moved into `beyond`, and the reading waits until the
            // owner calls Close again.
            virtual void Close(const ReadyRef& closed, const MessagesRef& beyond) = 0;
        };

        using IWsSocketRef = Utils::CtRefImpl::CrossThreadRef<IWsSocket*>;
        // TakeUnread or TakeUnsent.
        using TakeBackCall = void (IWsSocket::*)(const MessagesRef&, const ReadyRef&);
    }
}
