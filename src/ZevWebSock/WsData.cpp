/*
 * A message is text, a shared constant string, or binary, a byte array; the flag set by the
 * constructors tells which payload the accessors, the size and the comparison use. The text
 * pointer stays null in a binary message, so the flag is tested before it is dereferenced.
 */
#include "ZevWebSock/WsData.h"

#include "ESS/ErrorsSubsystem.h"

#include <boost/make_shared.hpp>

#include <cstring>

namespace ZevWebSock
{
    WsData::WsData(const std::wstring& text)
        : m_text(boost::make_shared<const std::wstring>(text)), m_isTextMessage(true)
    {
    }

    WsData::WsData(std::wstring&& text)
        : m_text(boost::make_shared<const std::wstring>(std::move(text))), m_isTextMessage(true)
    {
    }

    WsData::WsData(const Utils::ByteArray& data) : m_data(data), m_isTextMessage(false)
    {
    }

    const std::wstring& WsData::GetTextMessage() const
    {
        ESS_ASSERT(m_isTextMessage);
        return *m_text;
    }

    const Utils::ByteArray& WsData::GetBinaryData() const
    {
        ESS_ASSERT(!m_isTextMessage);
        return m_data;
    }

    std::size_t WsData::HeldSize() const
    {
        // Three characters count as 12 bytes where wchar_t has 4.
        return m_isTextMessage ? m_text->size() * sizeof(wchar_t) : m_data.Size();
    }

    bool WsData::operator==(const WsData& other) const
    {
        if (m_isTextMessage != other.m_isTextMessage)
        {
            return false;
        }
        if (m_isTextMessage)
        {
            return *m_text == *other.m_text;
        }
        if (m_data.Size() != other.m_data.Size())
        {
            return false;
        }
        // Size 0 is settled first, as memcmp must not be given a null pointer even for no bytes.
        return m_data.Size() == 0 || std::memcmp(m_data.Data(), other.m_data.Data(), m_data.Size()) == 0;
    }
}
