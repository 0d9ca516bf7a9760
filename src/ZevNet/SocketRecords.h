#pragma once
// What the ZevNet sockets hand to their owners.
//  - SocketIdBase / SocketId: a socket's id is the address of its owner-side
//    object (which derives from SocketIdBase); owners compare ids with the
//    sockets they hold.
//  - SocketData: received bytes with the sender (for TCP the peer).
//  - SocketError: an error's text (the system's, widened from the locale's
//    encoding) and its value, or -1 for an error the socket detects itself.
// Plain values, made on NetThread and read on the owner's thread.

#include "Utils/ByteArray.h"
#include "ZevNet/HostAddr.h"

#include <boost/system/error_code.hpp>

#include <string>

namespace ZevNet
{
    class SocketIdBase
    {
    };

    using SocketId = const SocketIdBase*;

    struct SocketData
    {
        SocketId m_id = nullptr;
        HostAddr m_sender;
        Utils::ByteArray m_data;
    };

    struct SocketError
    {
        SocketId m_id = nullptr;
        std::wstring m_text;
        int m_code = 0;
        bool m_flag = false;
    };

    // The message of ec's category for its value, widened.
    std::wstring ErrorText(const boost::system::error_code& ec);
}
