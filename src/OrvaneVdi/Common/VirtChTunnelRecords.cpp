/*
 * Lists each record's fields by name and address for the meta layer, and fills both command lists
 * through one shared function, so the two directions number the records alike.
 */
#include "OrvaneVdi/Common/VirtChTunnelRecords.h"

namespace OrvaneVdi::VirtChTunnel
{
    ZevMeta::InfoPtr Data::MakeMetaInfo() const
    {
        auto info = boost::make_shared<ZevMeta::Info>(this);
        info->Add("m_id", &m_id);
        info->Add("m_strData", &m_strData);
        info->Add("m_binData", &m_binData);
        return info;
    }

    ZevMeta::InfoPtr RemoteSideStatus::MakeMetaInfo() const
    {
        auto info = boost::make_shared<ZevMeta::Info>(this);
        info->Add("m_connected", &m_connected);
        return info;
    }

    namespace details
    {
        namespace
        {
            void AddRecords(MbProtocol::CommandList& list)
            {
                // The order is part of the wire format: swapped, Data would become command 1 and a
                // peer with the old order would misread it.
                list.Add<Data>();
                list.Add<RemoteSideStatus>();
            }
        }

        RequestList::RequestList() : CommandList(true)
        {
            AddRecords(*this);
        }

        RespList::RespList() : CommandList(false)
        {
            AddRecords(*this);
        }
    }
}
