/*
 * Runs the Vdi echo server on a thread of its own and supplies the one part that is specific to
 * VMware, the factory for its transport. The returned holder keeps just the thread runner; callers
 * never get a pointer to the server itself.
 */
#include "Tests/VMware/Client/VMwareTestEchoServer.h"

#include "Tests/Vdi/Client/VdiTestEchoServer.h"
#include "VMware/Client/DriverInstance.h"
#include "iCore/ThreadRunnerFunc.h"

namespace Tests::VMware::Client
{
    namespace
    {
        class EchoServerRunner : public Utils::IVirtualDestroy
        {
        public:
            EchoServerRunner()
            {
                m_runner = std::make_unique<iCore::ThreadRunnerFunc>(iCore::ServiceThreadProfile("EchoServer"),
                                                                     [](iCore::MsgThread&) {
                    // The message thread owns the server.
                    new Vdi::Client::VdiTestEchoServer([](const VdiCommon::LlEnvToCreate& env) {
                        // The server fills env with its own thread, log and event sink, so the new
                        // channel reports back to the object that asked for it.
                        return ::VMware::Client::CreateLowLevelTransport(env.m_thread, env.m_log, env.m_events);
                    });
                });
            }

        private:
            std::unique_ptr<iCore::ThreadRunnerFunc> m_runner;
        };
    }

    std::unique_ptr<Utils::IVirtualDestroy> CreateEchoServer()
    {
        return std::make_unique<EchoServerRunner>();
    }
}
