/*
 * Uses one generator output for each byte, so data split over several calls gets the same key
 * stream.
 */
#include "ZevLogV2/Output/LogzFormat.h"

#include "ESS/ErrorsSubsystem.h"

namespace ZevLogV2
{
    void StreamTransform::BlockProcess(char* p, std::size_t count)
    {
        ESS_ASSERT(p != 0);
        ESS_ASSERT(count > 0);

        for (std::size_t i = 0; i < count; ++i)
        {
            p[i] = static_cast<char>(static_cast<unsigned char>(p[i]) ^ (m_generator() >> 24));
        }
    }
}
