/*
 * Creates the child log once the parent is active at the given level.
 */
#include "ZevLogV2/ZevLazyLogV2.h"

namespace ZevLogV2
{
    ZevLazyLog::ZevLazyLog(Log& parent, const std::string& name, bool generator, short level)
        : m_parent(parent), m_name(name), m_generator(generator), m_level(level)
    {
        CreateIfActive(m_level);
    }

    ZevLazyLog::~ZevLazyLog()
    {
        m_log.reset();
    }

    void ZevLazyLog::CreateLog() const
    {
        // The old child must go first, or its name would still be taken when the new one registers
        // with the parent.
        m_log.reset();
        m_log = std::make_unique<Log>(m_parent, m_name, m_generator, ChildrenDetach::Forbid);
    }

    bool ZevLazyLog::CreateIfActive(LogLevel level) const
    {
        Utils::LockGuard lock(m_parent.LogMutex());
        if (!m_parent.Active(level)) return false;
        CreateLog();
        return true;
    }
}
