#pragma once
// VMware::Shared::ArrCopy: copies a text into a fixed character array of the
// host's API, filling the rest with zero bytes. A text longer than the array
// is a fatal assert; a text exactly as long leaves no terminating zero, as
// the API's fixed-size names allow.

#include "ESS/ErrorsSubsystem.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace VMware::Shared
{
    template<std::size_t TArrSize>
    void ArrCopy(char (&dst)[TArrSize], const std::string& src)
    {
        ESS_ASSERT(TArrSize >= src.size());
        std::memset(dst, 0, TArrSize);
        std::memcpy(dst, src.data(), src.size());
    }
}
