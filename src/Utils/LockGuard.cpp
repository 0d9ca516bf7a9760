/*
 * Runs the stored unlock callable through ESS::TryCatchUnexpected when the guard is destroyed.
 */
#include "Utils/LockGuard.h"

#include "ESS/TryCatchUnexpected.h"

namespace Utils
{
    LockGuard::~LockGuard()
    {
        if (m_unlock)
        {
            ESS::TryCatchUnexpected(m_unlock, ESS::CatchAlways, L"Utils::LockGuard");
        }
    }
}
