#pragma once
// ZevWebSock::WebSockLimits: the bounds of one connection's flow, in
// messages and in WsData::HeldSize() bytes, given by the maker of a
// WebSocket. The defaults serve a maker with no road of its own to fit; the
// bridge gives the figures of its road. A plain value.

#include "Utils/BoundedQueue.h"

#include <cstddef>

namespace ZevWebSock
{
    struct WebSockLimits
    {
        // Messages handed to Send and not yet written: from either figure on,
        // HasSendRoom() is false and the owner waits for WsOnSendRoom.
        Utils::QueueBounds sendRoom{64, 8u << 20};
        // Messages read from the peer and not yet taken by the owner: from
        // either figure on, the I/O side reads no further, so TCP pushes back.
        Utils::QueueBounds recvWindow{64, 4u << 20};
        // The I/O side's hard limit on the messages waiting behind the write
        // in flight, for an owner that sends without room: from either figure
        // on, the next message is refused with SendQueueLimitReachedError.
        // Its bytes are bounded by the message bound and the largest message.
        Utils::QueueBounds sendQueue{64, Utils::QueueBounds::c_noByteBound};
    };
}
