/*
 * Describes TestPacket's fields by address and enters the record in both command lists.
 */
#include "QtSharedMemTransp/SharedMemTranspTestEntry/TestPacket.h"

namespace SharedMemTranspTest
{
    ZevMeta::InfoPtr TestPacket::MakeMetaInfo() const
    {
        auto info = boost::make_shared<ZevMeta::Info>(this);
        // Fields are added in their wire order, number before payload.
        info->Add("m_packetNum", &m_packetNum);
        info->Add("m_payload", &m_payload);
        return info;
    }

    RequestList::RequestList() : CommandList(true)
    {
        Add<TestPacket>();
    }

    RespList::RespList() : CommandList(false)
    {
        Add<TestPacket>();
    }
}
