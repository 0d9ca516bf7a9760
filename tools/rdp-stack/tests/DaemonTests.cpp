// RdpStack::Daemon: a started program is known by its id alone, so its exit
// status, its output and its end must be right without looking it up: the
// status tells an exit code from a signal, added variables reach it, and a
// program that ignores SIGTERM is still ended by the bounded stop.

#include "Daemon.h"
#include "RdpStack.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace
{
    namespace fs = std::filesystem;
    using namespace std::chrono_literals;

    class DaemonTest : public testing::Test
    {
    protected:
        DaemonTest()
        {
            std::string pattern = (fs::temp_directory_path() / "rdp-stack-daemon-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
            dir = pattern;
        }
        ~DaemonTest() override { fs::remove_all(dir); }

        RdpStack::Daemon Shell(const std::string& script, const std::map<std::string, std::string>& env = {})
        {
            return RdpStack::Daemon({"/bin/sh", "-c", script}, env, dir / "out");
        }

        fs::path dir;
    };

    TEST_F(DaemonTest, StatusTellsAnExitCodeFromASignal)
    {
        struct Case
        {
            const char* script;
            int signal;  // sent once the program is ready; 0: none
            int status;
        };
        const Case cases[] = {
            {"echo ready; exit 3", 0, 3},
            {"echo ready; exec sleep 100", SIGTERM, -SIGTERM},
            {"echo ready; exec sleep 100", SIGKILL, -SIGKILL},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.script);
            fs::remove(dir / "out");
            RdpStack::Daemon d = Shell(c.script);
            ASSERT_TRUE(RdpStack::PollUntil([&] { return RdpStack::FileHolds(d.Output(), "ready"); }, 30s));
            if (c.signal != 0) d.Signal(c.signal);
            EXPECT_EQ(d.WaitExit(30s), c.status);
            // Once reaped, the id is never signalled again.
            d.Signal(SIGKILL);
            EXPECT_EQ(d.WaitExit(0ms), c.status);
        }
    }

    TEST_F(DaemonTest, AddedVariablesReachTheProgramAndReplaceInheritedOnes)
    {
        ::setenv("ZEV_DAEMON_TEST_B", "inherited", 1);
        RdpStack::Daemon d = Shell("echo \"a=$ZEV_DAEMON_TEST_A b=$ZEV_DAEMON_TEST_B\"",
                                   {{"ZEV_DAEMON_TEST_A", "one"}, {"ZEV_DAEMON_TEST_B", "two"}});
        EXPECT_EQ(d.WaitExit(30s), 0);
        EXPECT_TRUE(RdpStack::FileHolds(d.Output(), "a=one b=two\n"));
        ::unsetenv("ZEV_DAEMON_TEST_B");
    }

    TEST_F(DaemonTest, StopEndsAProgramThatIgnoresSigterm)
    {
        RdpStack::Daemon d = Shell("trap '' TERM; echo ready; exec sleep 100");
        ASSERT_TRUE(RdpStack::PollUntil([&] { return RdpStack::FileHolds(d.Output(), "ready"); }, 30s));
        EXPECT_EQ(d.Stop(200ms), -SIGKILL);
    }

    TEST_F(DaemonTest, AProgramThatCannotStartIsRefused)
    {
        EXPECT_THROW(RdpStack::Daemon({(dir / "no-such-program").string()}, {}, dir / "out"), std::runtime_error);
    }
}
