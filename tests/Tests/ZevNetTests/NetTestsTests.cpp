// The network tests end to end: the entry runs the UDP and then the TCP test
// over the loop-back interface and reports each; a run that fails, by a
// check on its thread or by its time limit, ends in an ESS::TutException for
// its caller; the named entry "ZevNetTest" sets up the configuration it
// needs, and a failure there is logged and printed while the process goes on.

#include "NetOwner.h"
#include "UdpLogReceiver.h"

#include "AppUtils/AppConfig.h"
#include "Support/DeathTestFolder.h"
#include "Support/NoDescriptorsLeft.h"
#include "Support/OwnProcess.h"
#include "TestFw/StdOutput.h"
#include "TestFw/TestLauncher.h"
#include "TestFw/TestVerification.h"
#include "Tests/ZevNetTests/NetTestRun.h"
#include "Tests/ZevNetTests/NetTests.h"
#include "Utils/AppEntry.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace
{
    using testing::HasSubstr;

    TEST(NetTests, EntryRunsUdpThenTcpAndReportsBoth)
    {
        testing::internal::CaptureStdout();
        const int result = ZevNetTests::EntryNetTest();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "UdpTest: OK\nTcpTest: OK\n");
        EXPECT_EQ(result, 1);
    }

    TEST(NetTests, FailedRunIsAnExceptionForTheCaller)
    {
        struct Case
        {
            const char* name;
            std::function<void(ZevNetTests::TestParams&)> change;
            const wchar_t* failure;
        };
        const Case cases[] = {
            // Datagrams beyond the socket layer's receive buffer arrive cut.
            {"blocks too big for UDP",
             [](ZevNetTests::TestParams& p) {
                 ZevNetTests::FillUdpParams(p);
                 p.m_loopsCount = 2;
                 p.m_maxBlockSize = 8192;
                 p.m_sendPeriodMs = 1;
             },
             L"baExpected == ba"},
            // 22 blocks 50 ms apart cannot complete within 100 ms.
            {"time limit shorter than the stream",
             [](ZevNetTests::TestParams& p) {
                 ZevNetTests::FillUdpParams(p);
                 p.m_loopsCount = 1;
                 p.m_timeoutMs = 100;
             },
             L"timeoutOk"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            ZevNetTests::TestParams params;
            c.change(params);
            try
            {
                ZevNetTests::RunNetTest(params, "TestUdp");
                ADD_FAILURE() << "the run passed";
            }
            catch (const ESS::TutException& e)
            {
                EXPECT_EQ(e.Msg(), c.failure);
            }
        }
    }

    // The caller's own sockets use the network thread too: here the UDP log
    // output of the process's logging. Two runs one after the other leave it
    // working (the thread they used is not taken from under it), and the
    // same holds for a run that failed.
    TEST(NetTests, RunsLeaveTheCallersSocketsWorking)
    {
        const TestSupport::DeathTestFolder folder;
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
            NetTest::UdpLogReceiver receiver;
            auto logSetup = NetTest::SetupUdpLogging(folder.File("udp"), receiver.Address());
            testing::internal::CaptureStdout();
            const int result = ZevNetTests::EntryNetTest();
            checks.ExpectEq(testing::internal::GetCapturedStdout(), "UdpTest: OK\nTcpTest: OK\n", "output");
            checks.ExpectEq(result, 1, "result");
            ZevLogV2::RootNode().Add(*ZevLogV2::g_logError, "after both tests");
            checks.Expect(receiver.Find("after both tests"), "logged after both tests");

            ZevNetTests::TestParams params;
            ZevNetTests::FillUdpParams(params);
            params.m_loopsCount = 1;
            params.m_timeoutMs = 100;
            try
            {
                ZevNetTests::RunNetTest(params, "TestUdp");
                checks.Expect(false, "the short run failed");
            }
            catch (const ESS::TutException& e)
            {
                checks.Expect(e.Msg() == L"timeoutOk", "timeoutOk");
            }
            ZevLogV2::RootNode().Add(*ZevLogV2::g_logError, "after the failed run");
            checks.Expect(receiver.Find("after the failed run"), "logged after the failed run");
        });
    }

    // The named entry in a process of its own (it sets up the process's
    // configuration), with its data folder in the test's folder.
    void RunNamedEntry(const std::string& dataDir, const std::function<void()>& before, int expectedResult,
                       const std::string& expectedOutput)
    {
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
            setenv("XDG_DATA_HOME", dataDir.c_str(), 1);
            before();
            testing::internal::CaptureStdout();
            const int result = Utils::AppEntryRun("ZevNetTest", false);
            const std::string output = testing::internal::GetCapturedStdout();
            checks.ExpectEq(result, expectedResult, "result");
            checks.ExpectEq(output, expectedOutput, "output");
            checks.Expect(AppUtils::AppConfigInstanceInitialized(), "configuration set up");
        });
    }

    TEST(NetTests, NamedEntryRunsBothTests)
    {
        const TestSupport::DeathTestFolder folder;
        RunNamedEntry(folder.File("data"), [] {}, 1, "UdpTest: OK\nTcpTest: OK\n");
    }

    TEST(NetTests, NamedEntryReportsAFailureAndReturns)
    {
        if (TestSupport::c_sanitizerNeedsDescriptors)
        {
            GTEST_SKIP() << "the sanitizer needs a descriptor of its own";
        }
        // Room for the set-up, not for the 200 sockets of the UDP test: its
        // test object cannot be made.
        const TestSupport::DeathTestFolder folder;
        RunNamedEntry(
            folder.File("data"),
            [] {
                std::size_t open = 0;
                for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
                {
                    (void)entry;
                    ++open;
                }
                rlimit limit{};
                getrlimit(RLIMIT_NOFILE, &limit);
                limit.rlim_cur = open + 60;
                setrlimit(RLIMIT_NOFILE, &limit);
            },
            0, "ZevNetTest failed: timeoutOk\n");
    }
}

namespace
{
    // Under the watchdog, which fails a test that leaves a named thread
    // behind: each test's own thread and the network thread are gone after
    // it.
    TEST(NetTests, GroupZevNetRunsBothTestsOnceEach)
    {
        std::ostringstream text;
        TestFw::StdOutput out(text);
        TestFw::TestVerification watchdog(TestFw::TestVerification::DefaultTimeout());
        TestFw::TestLauncher launcher(out);
        launcher.AddOutput(watchdog);
        ZevNetTests::RegisterTestGroup(launcher);
        Utils::ArgStringList args;
        args.push_back("ZevNet");
        launcher.Run(args);
        EXPECT_THAT(text.str(), testing::ContainsRegex("ZevNet: \n\tUdp test: \\.\n\tTcp test: \\.\n"));
        EXPECT_THAT(text.str(), HasSubstr("tests summary: ok:2"));
    }
}
