/*
 * Checks the callback at construction, so a bad one fails there, not during destruction.
 */
#include "Utils/FuncRAII.h"

#include "ESS/ErrorsSubsystem.h"

namespace Utils
{
    FuncRAII::FuncRAII(const boost::function<void ()>& fn) : m_fn(fn)
    {
        ESS_ASSERT(m_fn);
    }

    FuncRAII::~FuncRAII()
    {
        if (m_fn) m_fn();
    }
}
