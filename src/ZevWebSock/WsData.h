#pragma once
// ZevWebSock::WsData: one WebSocket message, text (a shared wide string,
// UTF-8 on the wire) or binary (a Utils::ByteArray). Copies share the
// payload; a plain value handed between threads.

#include "Utils/ByteArray.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <string>

namespace ZevWebSock
{
    class WsData
    {
    public:
        explicit WsData(const std::wstring& text);
        explicit WsData(std::wstring&& text);
        explicit WsData(const Utils::ByteArray& data);

        bool IsTextMessage() const { return m_isTextMessage; }
        // Fatal "m_isTextMessage" for a binary message.
        const std::wstring& GetTextMessage() const;
        // Fatal "!m_isTextMessage" for a text message.
        const Utils::ByteArray& GetBinaryData() const;
        // What the payload holds in memory: 4 bytes per character of a text,
        // the bytes of a binary message. The unit of the connection's bounds.
        std::size_t HeldSize() const;

        // Both text with the same characters, or both binary with the same
        // bytes (no buffer and size 0 count as equal).
        bool operator==(const WsData& other) const;
        bool operator!=(const WsData& other) const { return !(*this == other); }

    private:
        boost::shared_ptr<const std::wstring> m_text;
        Utils::ByteArray m_data;
        bool m_isTextMessage;
    };
}
