/*
 * Runs one message at a time for the thread that owns the processor and decides what becomes of an
 * exception it throws. DoProcessMsg parks the message in m_current, a guard brackets the run with
 * the watchdog's mark, and ExecuteMsgWithHook calls the message and shows a std::exception to the
 * hooks. m_current doubles as the sign that a message is running.
 */
#include "iCore/MsgProcessor.h"

#include "ESS/ErrorsSubsystem.h"
#include "iCore/MsgBase.h"
#include "iCore/TimerThread.h"

namespace iCore
{
    namespace
    {
        // On every way out: clears the watchdog's mark, then empties the
        // current message, which deletes it. In this order the watchdog
        // never reads a message that is being deleted.
        class CurrentMsgGuard
        {
        public:
            CurrentMsgGuard(std::unique_ptr<MsgBase>& current, TimerThreadUser* watch, ModuleKey key)
                : m_current(current), m_watch(watch), m_key(key)
            {
                if (m_watch != nullptr)
                {
                    m_watch->MsgBegin(m_current.get(), m_key);
                }
            }
            ~CurrentMsgGuard()
            {
                if (m_watch != nullptr)
                {
                    m_watch->MsgEnd(m_key);
                }
                m_current.reset();
            }
            CurrentMsgGuard(const CurrentMsgGuard&) = delete;
            CurrentMsgGuard& operator=(const CurrentMsgGuard&) = delete;

        private:
            std::unique_ptr<MsgBase>& m_current;
            TimerThreadUser* const m_watch;
            const ModuleKey m_key;
        };
    }

    void MsgProcessor::DoProcessMsg(MsgBase* pT)
    {
        DoProcessMsg(std::unique_ptr<MsgBase>(pT));
    }

    void MsgProcessor::DoProcessMsg(std::unique_ptr<MsgBase> pT)
    {
        ESS_ASSERT(pT != 0);
        // A message still here means the call comes from inside its Execute; assigning over it
        // would delete a message whose code is still on the stack.
        if (m_current)
        {
            ESS_HALT(L"");
        }
        m_current = std::move(pT);
        // Made after the move because its constructor reads m_current. It outlives the call below,
        // so the hooks still get a live message.
        const CurrentMsgGuard guard(m_current, m_watch, ModuleKey());
        ExecuteMsgWithHook(m_current.get());
    }

    void MsgProcessor::ExecuteMsgWithHook(MsgBase* msg)
    {
        try
        {
            msg->Execute();
        }
        catch (const std::exception& e)
        {
            // A hook that handles the exception does not stop the round: answers false, true,
            // false still reach three hooks and count as handled.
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
