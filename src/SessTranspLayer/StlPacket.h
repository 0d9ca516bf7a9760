#pragma once
// SessTranspLayer::StlPacket: one packet of the session transport in memory,
// and StlCmd, the commands it carries. On the wire a packet is a 32-byte
// big-endian header followed by its data:
//
//   offset size field
//    0      4   magic 0x45006FA9 (bytes 45 00 6F A9)
//    4      8   source id of the sending connection
//   12      4   session id
//   16      2   packet number within the session, per sender
//   18      2   command
//   20      4   data size
//   24      4   CRC-32 of the data (0 without data)
//   28      4   CRC-32 of bytes 0..27
//
// StlPacketSerializer writes and reads that form. A packet is a plain value;
// its data block is shared between copies (Utils::ByteArray).

#include "Utils/ByteArray.h"
#include "ZevMeta/ZevMetaEnum.h"

#include <cstdint>
#include <string>

namespace SessTranspLayer
{
    // The id of one connection object, carried in every packet it sends.
    using SrcId = std::uint64_t;

    class StlCmd : public Utils::ComparableT<StlCmd>, public ZevMeta::SmartEnum
    {
    public:
        enum EnumType
        {
            cmdConnect = 0,       // client: open the session
            cmdConnected = 1,     // server: session accepted
            cmdDisc = 2,          // either end: close request
            cmdDisconnected = 3,  // either end: close confirmed
            cmdPing = 4,          // client keep-alive
            cmdPong = 5,          // server's answer to a ping
            cmdData = 6,          // the owner's data
            nonInitialize = 7,    // no command; never sent
        };

        static const ZevMeta::EnumRawInfo& RawInfo()
        {
            static constexpr const char* g_names[] = {"cmdConnect", "cmdConnected", "cmdDisc", "cmdDisconnected",
                                                      "cmdPing",    "cmdPong",      "cmdData", "nonInitialize"};
            static constexpr ZevMeta::EnumValueInt g_values[] = {0, 1, 2, 3, 4, 5, 6, 7};
            static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 8};
            return g_info;
        }

        ZEV_SMART_ENUM(StlCmd)
    };

    // The name of a command value as it came from the wire; the number for a
    // value outside the table.
    std::string StlCmdName(std::uint16_t cmd);

    class StlPacket
    {
    public:
        static constexpr std::uint32_t c_magic = 0x45006FA9;
        static constexpr std::size_t c_headerSize = 32;

        // Magic, the given fields, the data size and CRC of `data` (0 for
        // none); the data block is shared, not copied. The header CRC is the
        // writer's to compute.
        StlPacket(SrcId srcId, std::uint32_t sessionId, std::uint16_t packetNum, StlCmd cmd,
                  const Utils::ByteArray& data);

        // A packet as the reader found it: every field as read, the command
        // taken as it stands.
        struct Fields
        {
            SrcId srcId;
            std::uint32_t sessionId;
            std::uint16_t packetNum;
            std::uint16_t cmd;
            std::uint32_t dataSize;
            std::uint32_t dataCrc;
            std::uint32_t headerCrc;
        };
        StlPacket(const Fields& fields, const Utils::ByteArray& data);

        // "Cmd:{}, SessionId:{}, num:{}, sz:{}"
        std::string ToLogString() const;

        std::uint32_t m_magic;
        SrcId m_srcId;
        std::uint32_t m_sessionId;
        std::uint16_t m_packetNum;
        std::uint16_t m_cmd;  // a StlCmd value, or whatever the peer wrote
        std::uint32_t m_dataSize;
        std::uint32_t m_dataCrc;
        std::uint32_t m_headerCrc;
        Utils::ByteArray m_data;  // null when there is no data
    };

    // The standard CRC-32 of a block (0xFFFFFFFF in, inverted out).
    std::uint32_t StlCrc32(const void* data, std::size_t size);
}
