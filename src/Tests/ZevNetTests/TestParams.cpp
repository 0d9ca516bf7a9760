/*
 * Stores a failed check that escaped a handler on the test thread and ends the run early; the
 * other events do nothing.
 */
#include "Tests/ZevNetTests/TestParams.h"

namespace ZevNetTests
{
    // Time-outs and creation failures are reported by the runner's result.
    void TutHook::OnCreateObjectFail(iCore::IThreadRunner&)
    {
    }

    void TutHook::OnTimeout(iCore::IThreadRunner&)
    {
    }

    void TutHook::OnThreadUnexpectedStop(iCore::IThreadRunner&)
    {
    }

    void TutHook::OnThreadException(iCore::IThreadRunner&, const std::exception* e, bool* handled)
    {
        // Gives null for other exception types and for a null e, which both stay unhandled.
        const auto* failure = dynamic_cast<const ESS::TutException*>(e);
        if (failure == nullptr || m_completedFlag == nullptr)
        {
            return;
        }
        *handled = true;
        // A copy, because e is only lent for this call.
        m_exception = std::make_unique<ESS::TutException>(*failure);
        m_completedFlag->AtomicStore(1);
    }

    void TutHook::OnThreadPoolException(iCore::IThreadRunner&, const std::exception*, bool*)
    {
    }
}
