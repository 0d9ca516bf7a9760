#pragma once
// OrvaneVdi::Common::ByteArrBiStream: a byte sink that collects everything
// written to it in one Utils::ByteArray, for the zlib pipes. It starts with
// a chosen capacity; when a write does not fit, the bytes move to a block of
// at least twice the capacity (so a long stream of small writes costs linear
// copying, not quadratic) and Reallocated() becomes true. Owned by the
// caller of the pipe, used on its thread.

#include "Utils/ByteArray.h"
#include "Utils/IBiWriterStream.h"

#include <cstddef>

namespace OrvaneVdi::Common
{
    class ByteArrBiStream : public Utils::IBiWriterStream
    {
    public:
        explicit ByteArrBiStream(std::size_t capacity);

        void Write(unsigned char byte) override;
        void Write(const void* data, std::size_t size) override;

        const Utils::ByteArray& Bytes() const { return m_bytes; }

        // Whether the first block was too small and had to be replaced.
        bool Reallocated() const { return m_reallocated; }

    private:
        Utils::ByteArray m_bytes;
        bool m_reallocated = false;
    };
}
