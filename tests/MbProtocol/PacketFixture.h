#pragma once
// Shared by the packet tests: the command lists of a protocol of four record
// types, and helpers that build headers and whole packets as a sender does.

#include "MbProtocol/MbCommand.h"
#include "MbProtocol/MbStream.h"
#include "ZevMeta/SampleRecords.h"

#include <string>

namespace PacketFixture
{
    // A record whose packets are not logged.
    class Level : public ZevMeta::Object, public MbProtocol::TraitNonTraceable
    {
    public:
        int m_level = 0;

        ZevMeta::InfoPtr MakeMetaInfo() const override
        {
            auto info = boost::make_shared<ZevMeta::Info>(this);
            info->Add("m_level", &m_level);
            return info;
        }
    };

    // Data (0), RemoteSideStatus (1), Empty (2), Level (3).
    class Commands : public MbProtocol::CommandList
    {
    public:
        explicit Commands(bool isRequest) : CommandList(isRequest)
        {
            Add<SampleRecords::Tunnel::Data>();
            Add<SampleRecords::Tunnel::RemoteSideStatus>();
            Add<SampleRecords::Empty>();
            Add<Level>();
        }
    };

    inline MbProtocol::PackHeader Header(bool request, int cmd, int version = 1, int contextToDispatch = 0,
                                         int contextToReply = 0)
    {
        MbProtocol::PackHeader h;
        h.req = request ? 1 : 0;
        h.cmd = cmd;
        h.contextToDispatch = contextToDispatch;
        h.contextToReply = contextToReply;
        h.version = version;
        return h;
    }

    // A packet of any payload bytes, as a sender would frame them.
    inline Utils::ByteArray Frame(const MbProtocol::PackHeader& header, const Utils::ByteArray& payload)
    {
        Utils::ByteArray bytes(MbProtocol::HeaderSize() + payload.Size());
        bytes.Resize(MbProtocol::HeaderSize());
        MbProtocol::WriteHeader(header, static_cast<std::uint32_t>(payload.Size()), bytes.Data());
        if (payload.Size() > 0) bytes.Append(payload, false);
        return bytes;
    }

    inline SampleRecords::Tunnel::Data MakeData(long id, const std::string& text)
    {
        SampleRecords::Tunnel::Data d;
        d.m_id = id;
        d.m_strData = text;
        return d;
    }

    inline Utils::ByteArray Join(const std::vector<Utils::ByteArray>& parts)
    {
        Utils::ByteArray all(1);
        for (const Utils::ByteArray& p : parts) all.Append(p, true);
        return all;
    }
}
