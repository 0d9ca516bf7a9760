/*
 * Checks and decodes a received packet in its constructor and describes packets as text for logs
 * and error messages. Init tests the header and the command number before it lets the command list
 * build the record; a returned reason and a thrown standard exception both end in ThrowBadPacket.
 * ToString is static and takes its parts as arguments, so it also serves outgoing bytes that have
 * no Packet object.
 */
#include "MbProtocol/MbPacket.h"

#include "Platform/PlatformTypeName.h"

#include <exception>

namespace MbProtocol
{
    const TagPacket g_tagPacket;

    std::string FormatTypeid(const std::string& typeName)
    {
        const std::string name = Platform::FormatTypeidName(typeName.c_str());
        const std::size_t colon = name.rfind(':');
        return (colon == std::string::npos) ? name : name.substr(colon + 1);
    }

    Packet::Packet(int version, const PackHeader& header, const Utils::ByteArray& payload,
                   const CommandList& incoming)
        : m_version(version), m_header(header), m_payload(payload)
    {
        std::string reason;
        try
        {
            reason = Init(incoming);
        }
        catch (const std::exception& e)
        {
            // The reader's exception becomes a reason like a failed check, so the caller sees one
            // exception type for both. What does not derive from std::exception passes through
            // unchanged.
            reason = e.what();
        }
        if (!reason.empty()) ThrowBadPacket(reason);
    }

    std::string Packet::ValidateHeader(const CommandList& incoming) const
    {
        if ((m_header.req != 0) != incoming.IsRequest()) return "Bad req/resp in packet";
        if (m_header.version != m_version) return "Bad version " + std::to_string(m_header.version);
        return std::string();
    }

    std::string Packet::Init(const CommandList& incoming)
    {
        const std::string reason = ValidateHeader(incoming);
        if (!reason.empty()) return reason;

        const std::int32_t cmd = m_header.cmd;
        // The number comes from the peer. CommandList::At halts on a bad index, so the range is
        // tested first and a wrong number refuses just this packet.
        if (cmd < 0 || static_cast<std::size_t>(cmd) >= incoming.Size()) return "bad command";

        const CommandList::Info& info = incoming.At(m_header.cmd);
        // Set before Create, which may throw: the message then names the type. After an earlier
        // failure it is still empty, and ToString leaves the brackets out.
        m_commandType = info.m_typeName;
        m_quiet = info.m_quiet;
        m_data = incoming.Create(m_header.cmd, m_payload);
        ESS_ASSERT(m_data);
        return std::string();
    }

    void Packet::ThrowBadPacket(const std::string& reason) const
    {
        std::string text = "Bad incoming packet ";
        text += ToString(m_header, m_payload, m_commandType, true, false);
        text += "; ";
        text += reason;
        ESS_THROW(BadIncomingPacket, ESS::ToWide(text));
    }

    std::string Packet::ToString(const PackHeader& header, const Utils::ByteArray& payload,
                                 const std::string& typeName, bool dump, bool withHeader)
    {
        // With withHeader the header is left out of both the size and the dump: a header plus 5
        // bytes prints data[5].
        const std::size_t payloadOffset = withHeader ? HeaderSize() : 0;
        ESS_ASSERT(payloadOffset <= payload.Size());

        std::string res;
        res.reserve(192);     // the whole description with a dump, in one block
        res += "PACKET ";
        res += (header.req != 0) ? "req" : "resp";
        res += " cmd = ";
        res += std::to_string(std::int32_t(header.cmd));
        if (!typeName.empty())
        {
            res += " [";
            res += FormatTypeid(typeName);
            res += "]";
        }
        res += " contextToDispatch = ";
        res += std::to_string(header.contextToDispatch);
        res += " contextToReply = ";
        res += std::to_string(header.contextToReply);
        res += " ver = ";
        res += std::to_string(header.version);
        res += " data[";
        res += std::to_string(payload.Size() - payloadOffset);
        res += "]";
        if (dump)
        {
            res += " {";
            res += payload.ToString(16, payloadOffset);
            res += "}";
        }
        return res;
    }

    void Packet::ToLog(const std::string& prefix, const ZevLogV2::Log& log, bool error) const
    {
        std::string text = prefix;
        // The empty test must come first, since back() needs a character.
        if (text.empty() || text.back() != ' ') text += ' ';

        // At most one entry is written, and its text is built inside the chosen branch, so an
        // inactive log costs no hex dump.
        if (error && log.Active(ZevLogV2::g_error->Level()))
        {
            log.Add(*ZevLogV2::g_error, (text + ToString(m_header, m_payload, m_commandType, true, false)).c_str());
        }
        else if (log.Active(g_tagPacket.Level()))
        {
            log.Add(g_tagPacket, (text + ToString(m_header, m_payload, m_commandType, true, false)).c_str());
        }
        else if (log.Active(ZevLogV2::g_info->Level()))
        {
            log.Add(*ZevLogV2::g_info, (text + ToString(m_header, m_payload, m_commandType, false, false)).c_str());
        }
    }
}
