/*
 * Makes the UDP and TCP runs reachable from the plug-in entry, the command line and a test
 * launcher. The two test functions fill fresh parameters and hand them to the run, which throws on
 * failure. The plug-in entry lets that exception out, while the named entry wraps the same
 * function and turns it into a log line and a return value of 0.
 */
#include "Tests/ZevNetTests/NetTests.h"

#include "TestFw/TestGroup.h"
#include "Tests/ZevNetTests/NetTestRun.h"
#include "Utils/AppEntry.h"
#include "Utils/StringUtils.h"
#include "ZandorAppSetup/StandaloneSetup.h"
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

    // The named entry: arguments ignored. A failed test is logged and
    // printed, and the entry returns 0; an exception leaving a named entry
    // would end the process.
    int Entry(const Utils::ArgStringList&)
    {
        // Declared outside the try block, so it still exists while the handler below logs the
        // failure.
        const std::unique_ptr<AppUtils::LogSetupInfo> logSetup = ZandorAppSetup::SetupWhenAlone();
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

    // A static object, so the name is registered without a call from elsewhere; false lets the
    // console be hidden outside debug mode.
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
        // A failure throws past the lines below, so an OK line is reported only for a test that
        // passed, and a failed UDP test keeps the TCP test from starting.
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
