/*
 * Checks received data against a regenerated copy, block by block for UDP and by checksum for TCP.
 */
#include "Tests/ZevNetTests/RandomDataValidator.h"

#include "Utils/TutAssert.h"
#include "Utils/RawCRC32.h"

namespace ZevNetTests
{
    bool UdpValidator::NextBlock(Utils::ByteArray ba)
    {
        const Utils::ByteArray baExpected = m_gen.NextRandomSize();
        TUT_ASSERT(baExpected == ba);
        return m_gen.Remaining() <= 0;
    }

    bool TcpValidator::NextBlock(Utils::ByteArray ba)
    {
        ba.AssertIsNotNull();
        const int size = static_cast<int>(ba.Size());
        m_crc = Utils::UpdateCRC32(ba.Data(), size, m_crc, true);
        // Surplus bytes are caught too: Next stops at what remains, so the two sums cover
        // different lengths.
        m_gen.Next(size);
        if (m_gen.Remaining() > 0)
        {
            return false;
        }
        TUT_ASSERT(m_gen.CurrCrc() == m_crc);
        return true;
    }
}
