#include "OrvaneVdi/TranspTest/TranspTestClientEntry.h"

#include "OrvaneVdi/TranspTest/TranspTest.h"
#include "Utils/VirtDestroyHolder.h"
#include "VMware/Client/VMwareClientTransport.h"
#include "iCore/ThreadRunnerFunc.h"

namespace OrvaneVdi::TranspTest
{
    std::unique_ptr<Utils::IVirtualDestroy> EntryClient()
    {
        const Test::CreateTranspFn factory = [](ZevLogV2::Log& log, MediaBridgeControl::IMbcTranspEvents& events) {
            return Client::CreateVMwareClientTransport(log, events);
        };
        return std::make_unique<Utils::details::VirtDestroyHolder<iCore::ThreadRunnerFunc>>(
            boost::function<void()>(), iCore::ServiceThreadProfile("TrTest"), [factory](iCore::MsgThread&) { new Test("Client", factory, false); });
    }
}
