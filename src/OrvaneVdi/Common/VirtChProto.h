#pragma once
// OrvaneVdi::VirtChTunnel::VirtChProto: the tunnel's packet protocol over the
// virtual channel's byte stream, for one end of it. It frames records into
// MbProtocol packets (request flag 1 on the plug-in side, 0 on the desktop
// side; version 1) and hands each packet to IOwner::Send; it takes the
// received bytes and hands every complete, validated packet to
// IOwner::OnPacket, in order.
//
// Owned by the virtual-channel leg, on that leg's message thread; the owner
// must outlive it. A packet that fails validation or decoding, or an
// exception of OnPacket, leaves PutData as an exception: that packet is
// lost, and the complete packets behind it stay buffered until the next
// PutData, which may carry no new bytes (call it with an empty array to
// drain them).

#include "MbProtocol/MbProto.h"
#include "OrvaneVdi/Common/VirtChTunnelRecords.h"
#include "Utils/IBasicInterface.h"

namespace OrvaneVdi::VirtChTunnel
{
    class IOwner : public Utils::IBasicInterface
    {
    public:
        // One validated incoming packet.
        virtual void OnPacket(const MbProtocol::Packet& packet) = 0;
        // One serialised packet to write to the byte transport.
        virtual void Send(const Utils::ByteArray& packet) = 0;
    };

    class VirtChProto
    {
    public:
        using Engine = MbProtocol::MbProto<1, details::RequestList, details::RespList>;

        // log: the engine logs to its child node "proto".
        VirtChProto(bool isServer, ZevLogV2::Log& log, IOwner& owner);

        VirtChProto(const VirtChProto&) = delete;
        VirtChProto& operator=(const VirtChProto&) = delete;

        // Frames one record (Data or RemoteSideStatus) and sends it.
        template<class T>
        void Send(MbProtocol::ContextId contextToDispatch, MbProtocol::ContextId contextToReply, const T& record)
        {
            m_proto.Send(contextToDispatch, contextToReply, record);
        }

        void PutData(const Utils::ByteArray& bytes) { m_proto.PutData(bytes); }

    private:
        IOwner& m_owner;
        Engine m_proto;
    };
}
