/*
 * Chooses between plain and compressed form when a record is made, and finds the form again from
 * which field is filled.
 */
#include "OrvaneVdi/Common/TunnelText.h"

#include "OrvaneVdi/Common/Zlip.h"
#include "Utils/StringUtils.h"

namespace OrvaneVdi::VirtChTunnel
{
    bool ShouldCompress(std::size_t utf8Size, int threshold)
    {
        // The sign is tested before the cast to an unsigned size; with threshold 100, 99 bytes
        // stay plain and 100 are compressed.
        if (utf8Size == 0 || threshold < 0) return false;
        return utf8Size >= static_cast<std::size_t>(threshold);
    }

    Data MakeData(std::int64_t id, const std::string& utf8, int threshold)
    {
        Data record;
        record.m_id = id;
        if (ShouldCompress(utf8.size(), threshold))
        {
            record.m_binData = Common::ZlipCompress(utf8.data(), utf8.size(), boost::none, nullptr);
        }
        else
        {
            record.m_strData = utf8;
        }
        return record;
    }

    std::string DataText(const Data& record)
    {
        if (!record.m_strData.empty()) return record.m_strData;
        // Both fields are empty for an empty text, since ShouldCompress refuses size 0.
        if (record.m_binData.IsEmpty()) return std::string();
        const Utils::ByteArray text = Common::ZlipDecompress(record.m_binData, boost::none, nullptr);
        return text.IsEmpty() ? std::string() : Utils::ByteArrayToString(text);
    }
}
