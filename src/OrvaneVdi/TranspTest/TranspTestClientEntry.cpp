/*
 * Wraps a transport factory and a start function in a thread runner and returns it behind a bare
 * destroy interface, so all a caller can do with the test is end it. The transport is passed on as
 * a function, not an object, because making it takes a log and an event sink that RunTest does not
 * have.
 */
#include "OrvaneVdi/TranspTest/TranspTestClientEntry.h"

#include "OrvaneVdi/TranspTest/TranspTest.h"
#include "Utils/VirtDestroyHolder.h"
#include "VMware/Client/VMwareClientTransport.h"
#include "iCore/ThreadRunnerFunc.h"

namespace OrvaneVdi::TranspTest
{
    namespace
    {
        std::unique_ptr<MediaBridgeControl::IMbcTransp> CreateTransp(ZevLogV2::Log& log,
                                                                     MediaBridgeControl::IMbcTranspEvents& events)
        {
            return Client::CreateVMwareClientTransport(log, events);
        }

        // On "TrTest"; the message thread owns the test.
        void RunTest(iCore::MsgThread&)
        {
            new Test("Client", CreateTransp, false);
        }

        // Nothing to do before the runner stops its thread.
        void NothingBeforeStop() {}
    }

    std::unique_ptr<Utils::IVirtualDestroy> EntryClient()
    {
        return std::make_unique<Utils::details::VirtDestroyHolder<iCore::ThreadRunnerFunc>>(
            NothingBeforeStop, iCore::ServiceThreadProfile("TrTest"), RunTest);
    }
}
