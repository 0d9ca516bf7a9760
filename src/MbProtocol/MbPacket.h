#pragma once
// MbProtocol::Packet: one received packet, validated against the incoming
// command list and decoded into its record. A packet that exists holds a
// record; one that does not validate or decode is refused by its
// constructor with BadIncomingPacket, whose message reads
//
//     Bad incoming packet <description>; <reason>
//
// with the description of Packet::ToString (the first 16 payload bytes in
// hex) and one of the reasons "Bad req/resp in packet", "Bad version <n>",
// "bad command" or the reader's own text. Packets are shared through
// boost::shared_ptr and used on their protocol's thread.

#include "ESS/ErrorsSubsystem.h"
#include "MbProtocol/MbCommand.h"
#include "MbProtocol/MbStream.h"
#include "Utils/ByteArray.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

#include <boost/pointer_cast.hpp>
#include <boost/shared_ptr.hpp>

#include <string>
#include <typeinfo>

namespace MbProtocol
{
    // The log tag of packet descriptions with hex dumps: level User, named
    // "Packet" after its class.
    class TagPacket : public ZevLogV2::UserTag
    {
    };

    extern const TagPacket g_tagPacket;

    class BadIncomingPacket : public ESS::Exception
    {
    public:
        using ESS::Exception::Exception;
    };

    // The readable short name of a type: "N9OrvaneVdi12VirtChTunnel4DataE"
    // gives "Data".
    std::string FormatTypeid(const std::string& typeName);

    class Packet
    {
    public:
        Packet(int version, const PackHeader& header, const Utils::ByteArray& payload, const CommandList& incoming);

        // The record when the packet carries a T, else an empty pointer.
        template<class T>
        boost::shared_ptr<T> As() const
        {
            ESS_ASSERT(!m_commandType.empty() && m_data);
            if (m_commandType != typeid(T).name()) return boost::shared_ptr<T>();
            boost::shared_ptr<T> res = boost::dynamic_pointer_cast<T>(m_data);
            ESS_ASSERT(res != 0);
            return res;
        }

        // "PACKET req|resp cmd = <n>[ [<Type>]] contextToDispatch = <n>
        // contextToReply = <n> ver = <n> data[<size>]" and, with dump, " {<hex>}"
        // of at most 16 bytes; with withHeader the payload starts with the header.
        static std::string ToString(const PackHeader& header, const Utils::ByteArray& payload,
                                    const std::string& typeName, bool dump, bool withHeader);

        // Writes prefix (with a blank after it) and the description: at Error
        // level with the dump when asked and active; else with the Packet tag
        // and the dump; else at Info level without the dump.
        void ToLog(const std::string& prefix, const ZevLogV2::Log& log, bool error) const;

        const PackHeader& Header() const { return m_header; }
        const Utils::ByteArray& Payload() const { return m_payload; }
        const std::string& CommandType() const { return m_commandType; }
        bool IsQuiet() const { return m_quiet; }
        const RecordPtr& Data() const { return m_data; }

    private:
        // Empty when the header is acceptable, else the reason.
        std::string ValidateHeader(const CommandList& incoming) const;

        // Validates, finds the command and decodes; empty or the reason.
        std::string Init(const CommandList& incoming);

        [[noreturn]] void ThrowBadPacket(const std::string& reason) const;

        const int m_version;
        const PackHeader m_header;
        const Utils::ByteArray m_payload;
        std::string m_commandType;
        bool m_quiet = false;
        RecordPtr m_data;
    };
}
