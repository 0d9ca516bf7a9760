#include "ZevWebSock/tests/cpp/EntryThread.h"

#include "iCore/ThreadRunnerFunc.h"

namespace ZevWebSock::tests
{
    void RunOnOwnThread(const std::string& name, const boost::function<void(iCore::MsgThread&)>& create)
    {
        iCore::ThreadRunnerFuncProfile profile;
        profile.m_noBreakOnExit = 1;
        profile.m_name = name;
        profile.m_priority = Platform::Thread::LowPriority;
        // Returns once `create` has run; the destruction joins the thread.
        const iCore::ThreadRunnerFunc runner(profile, create);
    }
}
