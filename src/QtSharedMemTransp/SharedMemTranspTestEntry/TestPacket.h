#pragma once
// The record of the shared-memory transport test and its packet protocol.
// TestPacket {m_packetNum: int32, m_payload: bytes} is command 0 of both
// command lists (neither quiet), carried by MbProtocol version 1: the client
// sends requests, the server responses. On the wire, after the 25-byte
// header, the body is
//
//   03 <m_packetNum as the shortest msgpack integer>
//   0C <payload length as the shortest msgpack unsigned>
//      [<raw header A0+n | DA nn nn | DB nn nn nn nn> <payload>]   for a length above 0
//
// Records are plain values; a protocol object belongs to its owner's
// message thread.

#include "MbProtocol/MbCommand.h"
#include "MbProtocol/MbProto.h"
#include "Utils/ByteArray.h"
#include "ZevMeta/ZevMetaObject.h"

#include <cstdint>

namespace SharedMemTranspTest
{
    class TestPacket : public ZevMeta::Object
    {
    public:
        std::int32_t m_packetNum = 0;   // the sender's running number, from 0
        Utils::ByteArray m_payload;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    class RequestList : public MbProtocol::CommandList
    {
    public:
        RequestList();
    };

    class RespList : public MbProtocol::CommandList
    {
    public:
        RespList();
    };

    using TestProto = MbProtocol::MbProto<1, RequestList, RespList>;
}
