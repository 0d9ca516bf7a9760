#include "iCore/MsgProcessor.h"

#include "ESS/ErrorsSubsystem.h"
#include "iCore/MsgBase.h"

namespace iCore
{
    namespace
    {
        // Empties the current message on every way out, which deletes it.
        class CurrentMsgGuard
        {
        public:
            explicit CurrentMsgGuard(std::unique_ptr<MsgBase>& current) : m_current(current) {}
            ~CurrentMsgGuard() { m_current.reset(); }
            CurrentMsgGuard(const CurrentMsgGuard&) = delete;
            CurrentMsgGuard& operator=(const CurrentMsgGuard&) = delete;

        private:
            std::unique_ptr<MsgBase>& m_current;
        };
    }

    void MsgProcessor::DoProcessMsg(MsgBase* pT)
    {
        ESS_ASSERT(pT != 0);
        if (m_current)
        {
            ESS_HALT(L"");
        }
        m_current.reset(pT);
        CurrentMsgGuard guard(m_current);
        ExecuteMsgWithHook(pT);
    }

    void MsgProcessor::ExecuteMsgWithHook(MsgBase* msg)
    {
        try
        {
            msg->Execute();
        }
        catch (const std::exception& e)
        {
            bool anyHandled = false;
            // By index: a hook may add hooks.
            for (std::size_t i = 0; i < m_hooks.size(); ++i)
            {
                bool handled = false;
                m_hooks[i]->OnMsgException(e, msg, handled);
                anyHandled = anyHandled || handled;
            }
            if (!anyHandled)
            {
                throw;
            }
        }
    }

    void MsgProcessor::AddErrorHook(Utils::SafeRef<IMsgProcessorErrorHook> hook)
    {
        ESS_ASSERT(!hook.IsEmpty());
        m_hooks.push_back(hook);
    }
}
