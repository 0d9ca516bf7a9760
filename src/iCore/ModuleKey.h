#pragma once
// iCore::ModuleKey: the pass-key of the members that the classes of the
// message-thread module call on each other and nothing else calls (the
// bookkeeping of objects bound to a thread, the destroy hand-over, the
// posting guard, the watchdog mark). Such a member takes a ModuleKey, which
// only the classes named here can make; the module's tests make theirs
// through iCoreTest::ModuleKeyForTests. The key holds nothing and costs
// nothing.

#include <boost/function/function_fwd.hpp>

namespace iCoreTest
{
    struct ModuleKeyForTests;
}

namespace iCore
{
    class AsyncTasker;
    class MsgObject;
    class MsgProcessor;
    class MsgThread;
    class MsgThreadMonitor;

    void MsgThreadFnBlocked(MsgThread& thread, const boost::function<void()>& fn);

    class ModuleKey
    {
    private:
        ModuleKey() = default;

        friend class AsyncTasker;
        friend class MsgObject;
        friend class MsgProcessor;
        friend class MsgThread;
        friend class MsgThreadMonitor;
        friend void MsgThreadFnBlocked(MsgThread& thread, const boost::function<void()>& fn);
        friend struct iCoreTest::ModuleKeyForTests;
    };
}
