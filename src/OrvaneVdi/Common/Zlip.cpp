/*
 * Passes one whole block through a streaming zlib object in a single call and returns the bytes
 * gathered in a ByteArrBiStream. The stream takes its input size as an int, so larger input is
 * stopped beforehand, by an assertion when compressing and by an exception when inflating.
 */
#include "OrvaneVdi/Common/Zlip.h"

#include "ESS/ErrorsSubsystem.h"
#include "VdiCommon/RoadBounds.h"
#include "OrvaneVdi/Common/ByteArrBiStream.h"

#include <algorithm>
#include <limits>

namespace OrvaneVdi::Common
{
    namespace
    {
        constexpr int c_zlibBuffSize = 8192;

        void SetReallocated(bool* reallocated, const ByteArrBiStream& out)
        {
            if (reallocated != nullptr) *reallocated = out.Reallocated();
        }
    }

    Utils::ByteArray ZlipCompress(const void* pData, std::size_t dataSize, boost::optional<std::size_t> reserveSize,
                                  bool* reallocated)
    {
        ESS_ASSERT(pData && (dataSize > 0));
        ESS_ASSERT(dataSize <= static_cast<std::size_t>(std::numeric_limits<int>::max()));

        // By default 1000 input bytes reserve 1500.
        ByteArrBiStream out(reserveSize.value_or(dataSize + dataSize / 2));
        Utils::ZlibDeflate deflate(out, c_zlibBuffSize);
        deflate.Add(pData, static_cast<int>(dataSize), true);
        SetReallocated(reallocated, out);
        return out.Bytes();
    }

    Utils::ByteArray ZlipDecompress(const Utils::ByteArray& data, boost::optional<std::size_t> reserveSize,
                                    bool* reallocated)
    {
        data.AssertIsNotNull();
        if (data.Size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        {
            ESS_THROW(Utils::ZlibException, L"ZlibInflate input is too large");
        }

        // By default 1000 input bytes reserve 8000; the cap keeps large input from reserving more
        // than the inflater may produce.
        ByteArrBiStream out(reserveSize.value_or(std::min(8 * data.Size(), VdiCommon::RoadBounds::c_maxMessage)));
        Utils::ZlibInflate inflate(out, c_zlibBuffSize, VdiCommon::RoadBounds::c_maxMessage);
        bool finished = false;
        // Empty input leaves finished false, so it is refused below like a truncated stream.
        if (!data.IsEmpty()) inflate.Add(data.Data(), static_cast<int>(data.Size()), finished);
        if (!finished) ESS_THROW(Utils::ZlibException, L"ZlibInflate is not completed!");
        // Reached only on success: after an exception the caller's flag keeps its old value.
        SetReallocated(reallocated, out);
        return out.Bytes();
    }
}
