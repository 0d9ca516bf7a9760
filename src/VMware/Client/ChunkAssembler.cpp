/*
 * Rebuilds messages from flagged chunks in one growing buffer, where a null buffer means that no
 * message is open. Add first checks the chunk by itself, then against the open message, and then
 * makes room, appends and, on the last flag, hands the buffer over. A refusal also drops the open
 * message, since a message with a missing piece must not be completed by later chunks.
 */
#include "VMware/Client/ChunkAssembler.h"

#include "VMware/Shared/ChannelApi.h"
#include "VMware/Shared/Constants.h"
#include "VdiCommon/RoadBounds.h"

#include <algorithm>

namespace VMware::Client
{
    Utils::ByteArray ChunkAssembler::Add(const void* data, std::uint32_t length, std::uint32_t total,
                                         std::uint32_t flags)
    {
        const bool first = (flags & libVMware::CHANNEL_FLAG_FIRST) != 0;
        const bool last = (flags & libVMware::CHANNEL_FLAG_LAST) != 0;

        if (data == nullptr || length == 0)
        {
            m_log.Add(*ZevLogV2::g_warning, "OnDataReceived empty chunk ignored, total {}, flags {}", total, flags);
            DropOpen();
            return {};
        }
        if (total == 0 || total > VdiCommon::RoadBounds::c_maxMessage)
        {
            m_log.Add(*ZevLogV2::g_warning, "OnDataReceived total length {} out of 1..{}, chunk ignored", total,
                      VdiCommon::RoadBounds::c_maxMessage);
            DropOpen();
            return {};
        }
        if (length > total)
        {
            m_log.Add(*ZevLogV2::g_warning, "OnDataReceived chunk length {} above total length {}, chunk ignored",
                      length, total);
            DropOpen();
            return {};
        }

        // From here on the open message's m_total is what counts: the total of a later chunk was
        // checked for range but does not replace it.
        if (first)
        {
            if (!m_buffer.IsNull())
            {
                m_log.Add(*ZevLogV2::g_warning, "OnDataReceived first chunk while a message is open");
                DropOpen();
            }
            m_total = total;
            m_buffer = Utils::ByteArray(std::min<std::size_t>(total, Shared::Constants::c_defaultBufferLength));
        }
        else if (m_buffer.IsNull())
        {
            // The announced total is set aside, so the message has room for exactly this chunk.
            m_total = length;
            m_buffer = Utils::ByteArray(length);
        }
        else if (length > m_total - m_buffer.Size())
        {
            m_log.Add(*ZevLogV2::g_warning, "OnDataReceived chunk length {} overflows the message, chunk ignored",
                      length);
            DropOpen();
            return {};
        }
        MakeRoom(length);
        m_buffer.Append(data, length, false);

        if (!last)
        {
            return {};
        }
        // Swapping with a null array leaves no message open, so the next chunk starts afresh.
        Utils::ByteArray message;
        std::swap(message, m_buffer);
        return message;
    }

    void ChunkAssembler::DropOpen()
    {
        // Silent when nothing is open, so a refused stray chunk logs its own warning and no second
        // one.
        if (m_buffer.IsNull())
        {
            return;
        }
        m_log.Add(*ZevLogV2::g_warning, "OnDataReceived incomplete message dropped, {} of {} bytes", m_buffer.Size(),
                  m_total);
        m_buffer = Utils::ByteArray();
    }

    void ChunkAssembler::MakeRoom(std::size_t length)
    {
        if (length <= m_buffer.Capacity() - m_buffer.Size())
        {
            return;
        }
        // Doubling keeps a long message's copies linear in its length.
        const std::size_t needed = m_buffer.Size() + length;
        // With 900 of 1000 bytes used and 300 more to come, 1200 are needed and doubling gives
        // 2000; if m_total is 1500, the buffer gets 1500. The cap still leaves enough room,
        // because Add has already made sure that the needed size does not exceed m_total.
        Utils::ByteArray grown(std::min(m_total, std::max(needed, 2 * m_buffer.Capacity())));
        grown.Append(m_buffer, false);
        m_buffer = grown;
    }
}
