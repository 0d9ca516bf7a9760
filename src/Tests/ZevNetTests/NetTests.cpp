#include "Tests/ZevNetTests/NetTests.h"

#include "AppUtils/AppConfig.h"
#include "AppUtils/AppLogSetup.h"
#include "TestFw/TestGroup.h"
#include "Tests/ZevNetTests/NetTestRun.h"
#include "Utils/AppEntry.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"
#include "ZandorAppSetup/AppSetup.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <iostream>
#include <memory>

namespace
{
    // The flag has no effect.
    void UdpTest(bool)
    {
        ZevNetTests::TestParams params;
        ZevNetTests::FillUdpParams(params);
        ZevNetTests::RunNetTest(params, "TestUdp");
    }

    void TcpTest(bool)
    {
        ZevNetTests::TestParams params;
        ZevNetTests::FillTcpParams(params);
        ZevNetTests::RunNetTest(params, "TestTcp");
    }

    void Report(const char* line)
    {
        ZevLogV2::RootNode().Add(*ZevLogV2::g_info, line);
        std::cout << line << "\n" << std::flush;
    }

    // The configuration and logging of a process that nobody has set up:
    // "config.ini" next to the executable, in the VMware module's mode.
    std::unique_ptr<AppUtils::LogSetupInfo> SetupWhenAlone()
    {
        if (AppUtils::AppConfigInstanceInitialized())
        {
            return nullptr;
        }
        const ZandorAppSetup::AppSetup& setup = ZandorAppSetup::AppSetupInstanceSet(ZandorAppSetup::AppSetupParams(
            L"config.ini", L"", L"", AppUtils::ZandorAppMode::VdiModule, ZandorAppSetup::VdiMode::VMware,
            Utils::ExeName::Instance().ExePath().parent_path()));
        return AppUtils::SetupLogFromConfig(AppUtils::AppConfigInstance(), setup.Paths(),
                                            ZandorAppSetup::OrvaneVdiDebugMode());
    }

    // The named entry: arguments ignored. A failed test is logged and
    // printed, and the entry returns 0; an exception leaving a named entry
    // would end the process.
    int Entry(const Utils::ArgStringList&)
    {
        const std::unique_ptr<AppUtils::LogSetupInfo> logSetup = SetupWhenAlone();
        try
        {
            return ZevNetTests::EntryNetTest();
        }
        catch (const ESS::TutException& e)
        {
            const std::string text = Utils::WstringToUtf8(e.Msg());
            ZevLogV2::RootNode().Add(*ZevLogV2::g_error, "ZevNetTest failed: {}", text);
            std::cout << "ZevNetTest failed: " << text << "\n" << std::flush;
            return 0;
        }
    }

    const Utils::AppEntryItem g_entry("ZevNetTest", Entry, false);

    class iNetTestsGroup : public TestFw::TestGroup<iNetTestsGroup>
    {
    public:
        explicit iNetTestsGroup(TestFw::ILauncher& launcher) : TestGroup(launcher, "ZevNet") {}
    };
}

namespace ZevNetTests
{
    int EntryNetTest()
    {
        ZevLogV2::RootNode().Add(*ZevLogV2::g_info, "EntryNetTest");
        UdpTest(false);
        Report("UdpTest: OK");
        TcpTest(false);
        Report("TcpTest: OK");
        return 1;
    }

    void RegisterTestGroup(TestFw::ILauncher& launcher)
    {
        auto* group = new iNetTestsGroup(launcher);
        group->AddEx("Udp test", &UdpTest, true, 1);
        group->AddEx("Tcp test", &TcpTest, true, 1);
    }
}
