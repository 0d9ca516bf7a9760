#pragma once
// The tunnel's zlib helpers: one whole zlib stream (header, default level,
// Adler-32 trailer) made from a block of bytes, and one inflated back.
// Stateless; any thread.
//
// Inflating never yields more than VdiCommon::RoadBounds::c_maxMessage
// bytes: a stream that would inflate past it (a compression bomb from the
// desktop) is refused with Utils::ZlibException before the excess is held
// in memory.

#include "Utils/ByteArray.h"
#include "Utils/ZlibPipe.h"

#include <boost/optional.hpp>

#include <cstddef>

namespace OrvaneVdi::Common
{
    // Compresses dataSize bytes at pData (both must be set: fatal otherwise,
    // "pData && (dataSize > 0)"). The result starts with capacity
    // reserveSize, or 1.5 x dataSize; reallocated, when given, tells whether
    // it had to grow beyond that.
    Utils::ByteArray ZlipCompress(const void* pData, std::size_t dataSize, boost::optional<std::size_t> reserveSize,
                                  bool* reallocated);

    // Inflates one zlib stream (data must not be a null array). The result
    // starts with capacity reserveSize, or 8 x the input size (at most the
    // output bound); reallocated as above. Input that ends before the stream
    // does raises Utils::ZlibException "ZlibInflate is not completed!"; a
    // corrupt stream or one inflating past the bound raises the inflater's
    // own Utils::ZlibException.
    Utils::ByteArray ZlipDecompress(const Utils::ByteArray& data, boost::optional<std::size_t> reserveSize,
                                    bool* reallocated);
}
