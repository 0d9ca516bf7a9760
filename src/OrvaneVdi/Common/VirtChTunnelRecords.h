#pragma once
// The records of the tunnel between the plug-in and the application
// component inside the virtual desktop, and the two command lists that
// number them on the wire (a record's position is its command number):
//
//   command 0  Data              one text of a local application, as UTF-8
//                                in m_strData, or zlib-compressed in
//                                m_binData with m_strData empty
//   command 1  RemoteSideStatus  whether the sending side's local
//                                application is connected
//
// The plug-in (isServer false) sends with RequestList and accepts packets
// checked against RespList; the desktop side the reverse. Neither record is
// quiet: every packet sent or dispatched is logged.
//
// Records are plain values owned by whoever made them.

#include "MbProtocol/MbCommand.h"
#include "Utils/ByteArray.h"
#include "ZevMeta/ZevMetaObject.h"

#include <cstdint>
#include <string>

namespace OrvaneVdi::VirtChTunnel
{
    class Data : public ZevMeta::Object
    {
    public:
        std::int64_t m_id = 0;          // the local application's "send" id; returned as "id_orig"
        std::string m_strData;          // UTF-8 text, or empty when the text travels in m_binData
        Utils::ByteArray m_binData;     // empty, or the zlib stream of the UTF-8 text

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    class RemoteSideStatus : public ZevMeta::Object
    {
    public:
        bool m_connected = false;

        ZevMeta::InfoPtr MakeMetaInfo() const override;
    };

    namespace details
    {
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
    }
}
