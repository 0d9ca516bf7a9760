#include "OrvaneVdi/TranspTest/TranspTestClientEntry.h"

#include "OrvaneVdi/TranspTest/TranspTest.h"
#include "Utils/VirtDestroyHolder.h"
#include "VMware/Client/VMwareClientTransport.h"
#include "iCore/ThreadRunnerFunc.h"

namespace OrvaneVdi::TranspTest
{
    std::unique_ptr<Utils::IVirtualDestroy> EntryClient()
    {
        iCore::ThreadRunnerFuncProfile profile;
        profile.m_noBreakOnExit = 0;
        profile.m_name = "TrTest";
        profile.m_priority = Platform::Thread::LowPriority;
        // The plug-in lets the handle go at the channel's disconnection,
        // which a host may deliver on another thread.
        profile.m_anyThreadJoin = true;
        const Test::CreateTranspFn factory = [](ZevLogV2::Log& log, MediaBridgeControl::IMbcTranspEvents& events) {
            return Client::CreateVMwareClientTransport(log, events);
        };
        return std::make_unique<Utils::details::VirtDestroyHolder<iCore::ThreadRunnerFunc>>(
            boost::function<void()>(), profile, [factory](iCore::MsgThread&) { new Test("Client", factory, false); });
    }
}
