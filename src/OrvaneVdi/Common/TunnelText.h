#pragma once
// How a text of a local application travels in a VirtChTunnel::Data record.
// The sending side compresses by the threshold (the bridge option
// m_orvVdiVChZipSizeThreshold): 0 compresses every non-empty text, a
// negative threshold nothing, a positive one every text whose UTF-8 size is
// at least the threshold. An empty text is never compressed. The receiving
// side needs no flag: an empty m_strData with a non-empty m_binData means
// compressed. Stateless; any thread.

#include "OrvaneVdi/Common/VirtChTunnelRecords.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace OrvaneVdi::VirtChTunnel
{
    bool ShouldCompress(std::size_t utf8Size, int threshold);

    // The record of one UTF-8 text: in m_strData, or compressed in m_binData.
    Data MakeData(std::int64_t id, const std::string& utf8, int threshold);

    // The UTF-8 text of a received record: m_strData when it is not empty
    // (m_binData is then ignored), else m_binData inflated, else empty.
    // Inflating failures pass on as Utils::ZlibException.
    std::string DataText(const Data& record);
}
