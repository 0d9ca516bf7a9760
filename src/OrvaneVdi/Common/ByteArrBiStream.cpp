/*
 * Appends every write to one byte block, first moving the content to a larger block when the write
 * would not fit.
 */
#include "OrvaneVdi/Common/ByteArrBiStream.h"

#include <algorithm>

namespace OrvaneVdi::Common
{
    ByteArrBiStream::ByteArrBiStream(std::size_t capacity) : m_bytes(capacity)
    {
    }

    void ByteArrBiStream::Write(unsigned char byte)
    {
        Write(&byte, 1);
    }

    void ByteArrBiStream::Write(const void* data, std::size_t size)
    {
        const std::size_t needed = m_bytes.Size() + size;
        if (needed > m_bytes.Capacity())
        {
            // With capacity 16 and 10 bytes held, a 100-byte write takes 110, not 32.
            Utils::ByteArray grown(std::max(needed, 2 * m_bytes.Capacity()));
            if (!m_bytes.IsEmpty()) grown.Append(m_bytes, false);
            m_bytes = grown;
            m_reallocated = true;
        }
        m_bytes.Append(data, size, false);
    }
}
