// The media-bridge executable's command line.

#include "OrvaneVdi/Client/PluginBridge/BridgeExec.h"

#include "Support/DeathTest.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <gtest/gtest.h>

#include <csignal>

using OrvaneVdi::Client::ClientParams;

TEST(BridgeExec, ArgumentsCarryTheModeThenTheSegmentOrThePort)
{
    struct Case
    {
        std::int32_t port;
        std::string shMemName;
        boost::optional<std::string> mode;
        std::vector<std::wstring> args;
    };
    const std::vector<Case> cases = {
        {5000, "", boost::none, {L"127.0.0.1:5000"}},
        {5000, "seg1", boost::none, {L"seg1"}},   // a name wins over a port
        {0, "seg1", boost::none, {L"seg1"}},
        {5000, "", std::string("=vdi"), {L"mode=vdi", L"127.0.0.1:5000"}},
        {-1, "seg2", std::string(""), {L"mode", L"seg2"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.port);
        const ClientParams params{ZevLogV2::RootNode(), c.port, c.shMemName, L"../MediaBridge.exe", c.mode, false};
        EXPECT_EQ(params.Arguments(), c.args);
    }
}

TEST(BridgeExec, NeitherPortNorSegmentIsFatal)
{
    TestSupport::ExpectDeath(
        []
        {
            const ClientParams params{ZevLogV2::RootNode(), 0, "", L"../MediaBridge.exe", boost::none, false};
            params.Arguments();
        },
        SIGTERM, testing::HasSubstr("port > 0 || !shMemName.empty()"));
}
