/*
 * Builds packets for both directions and names their commands for the log. For a packet to be
 * sent, one constructor derives the size and data CRC from the data; for a received one, the other
 * keeps the fields as the reader decoded them, so the log shows what the peer wrote.
 */
#include "SessTranspLayer/StlPacket.h"


#include <fmt/format.h>
#include <zlib.h>

namespace SessTranspLayer
{
    std::string StlCmdName(std::uint16_t cmd)
    {
        // The command may come straight from the wire, so it is checked before it indexes the
        // table: 6 gives "cmdData", 9 gives "9".
        if (StlCmd::RawInfo().IsValidIndex(cmd))
        {
            return StlCmd::RawInfo().names[cmd];
        }
        return std::to_string(cmd);
    }

    std::uint32_t StlCrc32(const void* data, std::size_t size)
    {
        // zlib's CRC-32 is the same function as Utils::UpdateCRC32 begun at
        // 0xFFFFFFFF and finished, computed several bytes at a time: the data
        // CRC runs over every byte that the transport carries.
        return static_cast<std::uint32_t>(crc32_z(0, static_cast<const Bytef*>(data), size));
    }

    // m_headerCrc stays 0: Serialize computes that CRC from the bytes it writes and does not read
    // the field.
    StlPacket::StlPacket(SrcId srcId, std::uint32_t sessionId, std::uint16_t packetNum, StlCmd cmd,
                         const Utils::ByteArray& data)
        : m_magic(c_magic),
          m_srcId(srcId),
          m_sessionId(sessionId),
          m_packetNum(packetNum),
          m_cmd(static_cast<std::uint16_t>(cmd.CastToInt())),
          m_dataSize(static_cast<std::uint32_t>(data.Size())),
          m_dataCrc(data.IsEmpty() ? 0 : StlCrc32(data.Data(), data.Size())),
          m_headerCrc(0),
          m_data(data)
    {
    }

    StlPacket::StlPacket(const Fields& f, const Utils::ByteArray& data)
        : m_magic(c_magic),
          m_srcId(f.srcId),
          m_sessionId(f.sessionId),
          m_packetNum(f.packetNum),
          m_cmd(f.cmd),
          m_dataSize(f.dataSize),
          m_dataCrc(f.dataCrc),
          m_headerCrc(f.headerCrc),
          m_data(data)
    {
    }

    std::string StlPacket::ToLogString() const
    {
        return fmt::format("Cmd:{}, SessionId:{}, num:{}, sz:{}", StlCmdName(m_cmd), m_sessionId, m_packetNum,
                           m_dataSize);
    }
}
