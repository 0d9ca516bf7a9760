#pragma once
// Shared by the control-protocol tests: bytes written and read as spaced hex
// ("0B 02 6E 6F", either case) and a record's body. Whole packets are framed
// with the packet tests' helpers (MbProtocol/PacketFixture.h).

#include "Utils/ByteArray.h"
#include "ZevMeta/ZevMetaMsgpackSerializer.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace ControlBytes
{
    // Lower-case spaced hex, as Utils::ByteArray prints it.
    inline std::string Hex(const Utils::ByteArray& bytes)
    {
        return bytes.ToString(0, 0);
    }

    inline Utils::ByteArray FromHex(const std::string& hex)
    {
        std::vector<unsigned char> bytes;
        for (std::size_t pos = hex.find_first_not_of(' '); pos != std::string::npos;
             pos = hex.find_first_not_of(' ', pos + 2))
        {
            bytes.push_back(static_cast<unsigned char>(std::strtoul(hex.substr(pos, 2).c_str(), nullptr, 16)));
        }
        if (bytes.empty()) return Utils::ByteArray();
        return Utils::ByteArray(bytes.data(), bytes.size());
    }

    // The same bytes, normalised for comparison.
    inline std::string Norm(const std::string& hex)
    {
        return Hex(FromHex(hex));
    }

    inline Utils::ByteArray Body(const ZevMeta::ObjectBase& record)
    {
        Utils::ByteArray body(64);
        ZevMeta::ZevMetaMsgpackSerializer::Serialize(record, body);
        return body;
    }
}
