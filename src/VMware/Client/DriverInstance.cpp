#include "VMware/Client/DriverInstance.h"

#include "ESS/Exceptions.h"
#include "VMware/Client/DriverCore.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <cstdlib>
#include <utility>

namespace VMware::Client
{
    namespace
    {
        // The process's one driver, destroyed at process exit.
        std::unique_ptr<DriverCore> g_core;
    }

    bool InitDriverInstance(const VdiCommon::WtsEntry& entry)
    {
        if (g_core)
        {
            ZevLogV2::RootNode().Add(*ZevLogV2::g_error, "InitDriverInstance refused: the driver exists already");
            return false;
        }
        auto core = std::make_unique<DriverCore>(entry);
        try
        {
            core->Register();
        }
        catch (const ESS::Exception& e)
        {
            ZevLogV2::RootNode().Add(*ZevLogV2::g_error, L"InitDriverInstance cannot create Core: {}", e.Msg());
            return false;
        }
        g_core = std::move(core);
        return true;
    }

    void AddClientObject(std::unique_ptr<Utils::IVirtualDestroy> object)
    {
        ESS_ASSERT(g_core);
        g_core->AddClientObject(std::move(object));
        // The objects use process-wide objects of other modules that were
        // made before them and end at process exit in the reverse order of
        // their making; the driver itself was made first of all. So at exit
        // the objects go before anything made before this call: a handler
        // registered now runs before those are destroyed.
        std::atexit([] {
            if (g_core)
            {
                g_core->ClientObjectsAtExit();
            }
        });
    }

    std::unique_ptr<VdiCommon::ILowLevelTransport> CreateLowLevelTransport(iCore::MsgThread& /*thread*/,
                                                                           ZevLogV2::Log& log,
                                                                           VdiCommon::ILowLevelTransportEvents& events)
    {
        if (!g_core)
        {
            // No channel without a driver: the session transport shows the
            // failure in its state.
            ZevLogV2::RootNode().Add(*ZevLogV2::g_error, "CreateLowLevelTransport: no driver, no channel");
            return nullptr;
        }
        return g_core->CreateLowLevelTransport(log, events);
    }
}
