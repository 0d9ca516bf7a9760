#pragma once
// Shared by the tunnel tests: byte arrays written and read as spaced hex
// ("04 05 0a"), and a tunnel owner that records what its protocol object
// sends and delivers.

#include "OrvaneVdi/Common/VirtChProto.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace TunnelFixture
{
    inline std::string Hex(const Utils::ByteArray& bytes)
    {
        return bytes.ToString(0, 0);
    }

    inline Utils::ByteArray FromHex(const std::string& hex)
    {
        std::istringstream in(hex);
        std::vector<unsigned char> bytes;
        std::string byte;
        while (in >> byte) bytes.push_back(static_cast<unsigned char>(std::strtoul(byte.c_str(), nullptr, 16)));
        return Utils::ByteArray(bytes.data(), bytes.size());
    }

    inline Utils::ByteArray Bytes(const std::string& text)
    {
        return Utils::ByteArray(text.data(), text.size());
    }

    class Owner : public OrvaneVdi::VirtChTunnel::IOwner
    {
    public:
        void OnPacket(const MbProtocol::Packet& packet) override
        {
            if (m_throwOnPacket) throw std::runtime_error("handler failed");
            m_packets.push_back(packet);
        }

        void Send(const Utils::ByteArray& packet) override { m_sent.push_back(packet); }

        bool m_throwOnPacket = false;
        std::vector<MbProtocol::Packet> m_packets;
        std::vector<Utils::ByteArray> m_sent;
    };
}
