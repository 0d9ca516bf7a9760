/*
 * Keeps a packet and the count of its bytes already taken, so that a later Continue resumes there:
 * of 1600 bytes with 1000 taken, it offers the 600 from offset 1000.
 */
#include "ResumableWrite.h"

namespace DesktopPeer
{
    using VdiCommon::SendDataRes;

    void ResumableWrite::Start(std::vector<std::uint8_t> bytes)
    {
        m_bytes = std::move(bytes);
        m_written = 0;
    }

    SendDataRes ResumableWrite::Continue(const WriteSomeFn& writeSome)
    {
        while (m_written < m_bytes.size())
        {
            const std::optional<std::size_t> taken = writeSome(m_bytes.data() + m_written, m_bytes.size() - m_written);
            if (!taken)
            {
                // Clearing ends InProgress, so the next packet starts afresh.
                m_bytes.clear();
                return SendDataRes::Failed;
            }
            if (*taken == 0)
            {
                return SendDataRes::TryLater;
            }
            m_written += *taken;
        }
        m_bytes.clear();
        return SendDataRes::Ok;
    }
}
