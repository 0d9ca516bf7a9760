// Child processes: start with their own arguments and environment, the
// reaper's collection, waits and kills, and the end-of-process report of
// children still running. The children are small system programs; each test
// learns what a child saw from a file the child writes, read after the
// handle's wait has seen the child end.

#include "Platform/PlatformProcess.h"
#include "Platform/PlatformWaitable.h"
#include "Support/DeathTest.h"
#include "Support/DeathTestFolder.h"
#include "Support/OwnProcess.h"
#include "Support/WaitUntil.h"
#include "ThreadSwitches.h"
#include "Utils/StringUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <string>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using Platform::Interval;
    using testing::HasSubstr;

    std::wstring Wide(const std::string& text)
    {
        return Utils::Utf8ToWstring(text);
    }

    // Runs "/bin/sh -c script" with the environment given; the child must end
    // within ten seconds.
    void RunShell(const std::string& script, const QProcessEnvironment& env)
    {
        const Platform::ProcExecResult result = Platform::ExecuteProcess(L"/bin/sh", {L"-c", Wide(script)}, env);
        ASSERT_TRUE(result.error.empty());
        ASSERT_TRUE(result.handle->Wait(Interval(10000)));
    }

    bool Exists(std::int64_t pid)
    {
        return kill(pid_t(pid), 0) == 0;
    }

    // Kill's answer once the child is gone.
    std::wstring NoSuchProcess(std::int64_t pid)
    {
        return L"Cannot kill '" + std::to_wstring(pid) + L"': No such process";
    }

    class ChildProcessTest : public testing::Test
    {
    protected:
        TestSupport::DeathTestFolder m_folder;
    };

    TEST_F(ChildProcessTest, EndedChildIsCollectedAndSeenByTheWait)
    {
        const Platform::ProcExecResult result = Platform::ExecuteProcess(L"/bin/true", {}, QProcessEnvironment());
        EXPECT_TRUE(result.error.empty());
        ASSERT_NE(result.handle, nullptr);
        EXPECT_GT(result.pid, 0);
        EXPECT_TRUE(result.handle->Wait(Interval(1000)));
        // Collected: no zombie is left behind.
        EXPECT_FALSE(Exists(result.pid));
    }

    TEST_F(ChildProcessTest, ProgramThatCannotRunStillStartsAndEnds)
    {
        const Platform::ProcExecResult result =
            Platform::ExecuteProcess(Wide(m_folder.File("no-such-program")), {}, QProcessEnvironment());
        EXPECT_TRUE(result.error.empty());
        EXPECT_GT(result.pid, 0);
        EXPECT_TRUE(result.handle->Wait(Interval(1000)));
    }

    // The environment block a process was started with, one entry a line.
    std::string StartEnvironmentScript(const std::string& out)
    {
        return "/usr/bin/tr '\\0' '\\n' < /proc/$$/environ > '" + out + "'";
    }

    TEST_F(ChildProcessTest, ChildGetsItsArgumentsAndExactlyItsEnvironment)
    {
        const std::string args = m_folder.File("args");
        const std::string envOut = m_folder.File("env");
        QProcessEnvironment env;
        env.insert("GREETING", QString::fromUtf8("gr\xC3\xBC\xC3\x9F dich"));
        env.insert("EMPTY", "");
        const Platform::ProcExecResult result = Platform::ExecuteProcess(
            L"/bin/sh",
            {L"-c", Wide("printf '[%s][%s][%s]' \"$0\" \"$1\" \"$2\" > \"$3\"; " + StartEnvironmentScript(envOut)),
             L"name", L"two words", L"", Wide(args)},
            env);
        ASSERT_TRUE(result.handle->Wait(Interval(10000)));
        EXPECT_EQ(Utils::StringWithContentsOfFile(args), "[name][two words][]");
        EXPECT_THAT(Utils::StringWithContentsOfFile(envOut),
                    testing::AnyOf("EMPTY=\nGREETING=gr\xC3\xBC\xC3\x9F dich\n",
                                   "GREETING=gr\xC3\xBC\xC3\x9F dich\nEMPTY=\n"));
    }

    TEST_F(ChildProcessTest, EmptyEnvironmentStartsTheChildWithNone)
    {
        const std::string out = m_folder.File("out");
        RunShell(StartEnvironmentScript(out), QProcessEnvironment());
        ASSERT_TRUE(boost::filesystem::exists(out));
        EXPECT_EQ(Utils::StringWithContentsOfFile(out), "");
    }

    TEST_F(ChildProcessTest, ChildInheritsNoDescriptorsAboveTwoAndNoSignalState)
    {
        const std::string fds = m_folder.File("fds");
        const std::string signals = m_folder.File("signals");
        // Descriptors without close-on-exec, at numbers no shell uses itself.
        int leaked[2];
        ASSERT_EQ(pipe(leaked), 0);
        ASSERT_EQ(dup2(leaked[0], 100), 100);
        ASSERT_EQ(dup2(leaked[1], 101), 101);
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        sigset_t previousMask;
        pthread_sigmask(SIG_BLOCK, &usr1, &previousMask);
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction previousUsr2 = {};
        sigaction(SIGUSR2, &ignore, &previousUsr2);

        // grep reports its own signal state, as execve handed it over.
        RunShell("for fd in 100 101; do [ -e /proc/$$/fd/$fd ] && echo $fd; done > '" + fds +
                     "'; exec /bin/grep -E '^Sig(Blk|Ign)' /proc/self/status > '" + signals + "'",
                 QProcessEnvironment());

        sigaction(SIGUSR2, &previousUsr2, nullptr);
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
        for (int fd : {leaked[0], leaked[1], 100, 101}) close(fd);
        EXPECT_EQ(Utils::StringWithContentsOfFile(fds), "");
        EXPECT_EQ(Utils::StringWithContentsOfFile(signals), "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
    }

    // A host may run with a standard descriptor closed. The child keeps the
    // host's standard descriptors as they are: whichever of its output and
    // error the host has open still reach where the host's go.
    class ChildOfAHostWithAClosedStandardDescriptor : public testing::TestWithParam<int>
    {
    protected:
        TestSupport::DeathTestFolder m_folder;
    };

    TEST_P(ChildOfAHostWithAClosedStandardDescriptor, KeepsTheHostsOtherStandardDescriptors)
    {
        const int closed = GetParam();
        const std::string out = m_folder.File("out");
        const std::string err = m_folder.File("err");
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
            // The checks report on the host's own standard error.
            const int reports = fcntl(2, F_DUPFD_CLOEXEC, 3);
            const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            dup2(outFd, 1);
            dup2(errFd, 2);
            close(outFd);
            close(errFd);
            close(closed);
            const Platform::ProcExecResult result = Platform::ExecuteProcess(
                L"/bin/sh", {L"-c", L"echo printed; echo complained >&2"}, QProcessEnvironment());
            const bool ended = result.handle && result.handle->Wait(Interval(10000));
            dup2(reports, 2);
            checks.Expect(ended, "the child ends");
            // With its output closed, the shell also complains of that there.
            checks.ExpectContains(Utils::StringWithContentsOfFile(err), "complained\n", "standard error");
            checks.ExpectEq(Utils::StringWithContentsOfFile(out), std::string(closed == 1 ? "" : "printed\n"),
                            "standard output");
        });
    }

    INSTANTIATE_TEST_SUITE_P(InputOrOutputClosed, ChildOfAHostWithAClosedStandardDescriptor, testing::Values(0, 1));

    TEST_F(ChildProcessTest, KillSignalsARunningChild)
    {
        const Platform::ProcExecResult result =
            Platform::ExecuteProcess(L"/bin/sleep", {L"30"}, QProcessEnvironment());
        ASSERT_TRUE(Exists(result.pid));
        EXPECT_EQ(result.handle->Kill(), L"");
        // The handle's waits are broken for good...
        EXPECT_FALSE(result.handle->Wait(Interval::Infinite()));
        // ...but the child did end, and the reaper collected it.
        EXPECT_TRUE(Platform::WaitableProcess(long(result.pid)).waitable->Wait(Interval(10000)));
    }

    TEST_F(ChildProcessTest, KillAfterCollectionSignalsNothing)
    {
        const Platform::ProcExecResult result = Platform::ExecuteProcess(L"/bin/true", {}, QProcessEnvironment());
        ASSERT_TRUE(result.handle->Wait(Interval(1000)));
        EXPECT_EQ(result.handle->Kill(), NoSuchProcess(result.pid));
    }

    TEST_F(ChildProcessTest, DestroyingTheHandleLeavesTheChildRunning)
    {
        Platform::ProcExecResult result = Platform::ExecuteProcess(L"/bin/sleep", {L"30"}, QProcessEnvironment());
        const std::int64_t pid = result.pid;
        result.handle.reset();
        auto wait = Platform::WaitableProcess(long(pid)).waitable;
        EXPECT_FALSE(wait->Wait(Interval(0)));
        ASSERT_EQ(kill(pid_t(pid), SIGTERM), 0);
        EXPECT_TRUE(wait->Wait(Interval(10000)));
    }

    // The launcher's liveness check: a zero-time wait on a running child
    // answers at once, without sleeping, however often it is asked.
    TEST_F(ChildProcessTest, AZeroTimeWaitOnARunningChildNeverSleeps)
    {
        const Platform::ProcExecResult result =
            Platform::ExecuteProcess(L"/bin/sleep", {L"30"}, QProcessEnvironment());
        ASSERT_TRUE(result.handle);
        const long switches = TestPlatform::VoluntarySwitches();
        for (int i = 0; i < 1000; ++i)
        {
            ASSERT_FALSE(result.handle->Wait(Interval(0)));
        }
        EXPECT_EQ(TestPlatform::VoluntarySwitches() - switches, 0);
        EXPECT_EQ(result.handle->Kill(), L"");
    }

    // Whether the thread sleeps in the kernel ("S" in its stat line).
    bool Sleeping(pid_t tid)
    {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t end = line.rfind(')');
        return end != std::string::npos && line.compare(end + 1, 3, " S ") == 0;
    }

    TEST_F(ChildProcessTest, DestroyingTheHandleBreaksAWaitOnAnotherThread)
    {
        Platform::ProcExecResult result = Platform::ExecuteProcess(L"/bin/sleep", {L"30"}, QProcessEnvironment());
        ASSERT_TRUE(result.handle);
        std::promise<pid_t> waiterTid;
        std::future<bool> waited = std::async(std::launch::async, [&, handle = result.handle.get()] {
            waiterTid.set_value(pid_t(gettid()));
            return handle->Wait(Interval::Infinite());
        });
        const pid_t tid = waiterTid.get_future().get();
        // After handing over its id the waiter only enters the wait: once it
        // sleeps, it sleeps there.
        EXPECT_TRUE(TestSupport::WaitUntil([tid] { return Sleeping(tid); }));
        result.handle.reset();
        EXPECT_FALSE(waited.get());
        // The child itself runs on.
        EXPECT_FALSE(Platform::WaitableProcess(long(result.pid)).waitable->Wait(Interval(0)));
        kill(result.pid, SIGKILL);
    }

    // The host process may collect our children itself. The handle must
    // still see the child end, and signal nothing afterwards.

    TEST(ChildCollectedByTheHostTest, EndIsSeenWithSigchldIgnored)
    {
        TestSupport::RunInOwnProcess([](TestSupport::ChildChecks& checks) {
            // The system collects every ended child at once.
            signal(SIGCHLD, SIG_IGN);
            const Platform::ProcExecResult result = Platform::ExecuteProcess(L"/bin/true", {}, QProcessEnvironment());
            checks.Expect(result.handle->Wait(Interval(10000)), "the wait sees the end");
            checks.ExpectEq(result.handle->Kill(), NoSuchProcess(result.pid), "Kill");
        });
    }

    TEST(ChildCollectedByTheHostTest, EndIsSeenWhenAHostThreadWaitsForAnyChild)
    {
        TestSupport::RunInOwnProcess([](TestSupport::ChildChecks& checks) {
            const Platform::ProcExecResult result =
                Platform::ExecuteProcess(L"/bin/sleep", {L"0.5"}, QProcessEnvironment());
            std::promise<pid_t> hostTid;
            std::future<pid_t> collected = std::async(std::launch::async, [&] {
                hostTid.set_value(pid_t(gettid()));
                return waitpid(-1, nullptr, 0);
            });
            // Blocked in waitpid while the child runs, the host thread wakes
            // at its end, before the reaper's next look.
            const pid_t tid = hostTid.get_future().get();
            checks.Expect(bool(TestSupport::WaitUntil([tid] { return Sleeping(tid); })), "the host thread waits");
            checks.Expect(result.handle->Wait(Interval(10000)), "the wait sees the end");
            collected.wait();
        });
    }

    TEST(ChildProcessHandlerTest, InvalidPidIsRefused)
    {
        EXPECT_FALSE(Platform::AddChildProcessToHandler(0, L"none"));
        EXPECT_FALSE(Platform::AddChildProcessToHandler(-5, L"none"));
    }

    TEST(ChildProcessDeathTest, EmptyProgramNameIsFatal)
    {
        TestSupport::ExpectDeath([] { Platform::ExecuteProcess(L"", {}, QProcessEnvironment()); }, SIGTERM,
                                 HasSubstr(">>>\n!name.empty()\n<<<"));
    }

    // A child still running when the process ends is written to the early
    // debug log once; the parent reads the line and ends the child.
    TEST_F(ChildProcessTest, ChildRunningAtTheEndIsReported)
    {
        const std::string folder = m_folder.Path();
        EXPECT_EXIT((setenv("TMPDIR", folder.c_str(), 1),
                     Platform::ExecuteProcess(L"/bin/sleep", {L"30"}, QProcessEnvironment()), std::exit(0)),
                    testing::ExitedWithCode(0), "");
        const std::string log = Utils::StringWithContentsOfFile(m_folder.File("debug_log_PlatformTests.txt"));
        const std::string line = "~ Child process hasn't finished, PID '";
        const std::size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << log;
        std::size_t digits = 0;
        const pid_t pid = std::stoi(log.substr(at + line.size()), &digits);
        // The line ends the file: the child is reported once.
        EXPECT_EQ(log.substr(at + line.size() + digits), "' '/bin/sleep'\n");
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        EXPECT_TRUE(Platform::WaitableProcess(pid).waitable->Wait(Interval(10000)));
    }

    // In a pid namespace of its own: starts a child that gets the given pid,
    // by naming the pid before it as the last one handed out.
    Platform::ProcExecResult StartWithPid(std::int64_t pid)
    {
        const std::string lastPid = std::to_string(pid - 1);
        const int fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
        if (fd < 0 || write(fd, lastPid.data(), lastPid.size()) != ssize_t(lastPid.size())) _exit(3);
        close(fd);
        Platform::ProcExecResult child = Platform::ExecuteProcess(L"/bin/sleep", {L"30"}, QProcessEnvironment());
        if (child.pid != pid) _exit(4);
        return child;
    }

    // The ended child's handle signals nothing; the child that got its pid
    // runs on, and its own handle still reaches it.
    [[noreturn]] void ExpectOnlyTheNewChildSignalled(const Platform::ProcExecResult& ended,
                                                     const Platform::ProcExecResult& reused)
    {
        if (ended.handle->Kill() != NoSuchProcess(ended.pid)) _exit(5);
        if (ended.handle->Wait(Interval(0))) _exit(6);
        if (reused.handle->Wait(Interval(50)) || !Exists(reused.pid)) _exit(7);
        if (!reused.handle->Kill().empty()) _exit(8);
        _exit(0);
    }

    // The process collects a child and then makes the system hand the same
    // pid to a new child: the first handle must not signal it. Exit codes
    // name the step that failed.
    void KillAfterPidReuse()
    {
        const Platform::ProcExecResult first = Platform::ExecuteProcess(L"/bin/true", {}, QProcessEnvironment());
        if (!first.handle->Wait(Interval(5000))) _exit(2);
        ExpectOnlyTheNewChildSignalled(first, StartWithPid(first.pid));
    }

    // As above, but the system collects the first child (SIGCHLD ignored)
    // before the handle has seen it end, and the pid is reused before the
    // handle looks: the handle still sees its own child's end.
    void KillAfterTheHostCollectedAndThePidWasReused()
    {
        signal(SIGCHLD, SIG_IGN);
        const Platform::ProcExecResult first = Platform::ExecuteProcess(L"/bin/true", {}, QProcessEnvironment());
        if (!TestSupport::WaitUntil([&] { return !Exists(first.pid); })) _exit(2);
        const Platform::ProcExecResult second = StartWithPid(first.pid);
        if (!first.handle->Wait(Interval(5000))) _exit(10);
        ExpectOnlyTheNewChildSignalled(first, second);
    }

    // Runs scenario as the first process of a new pid namespace. This
    // process leaves with _exit: once that namespace has ended, it can start
    // no further process (a leak checker at exit would try to).
    void InOwnPidNamespace(void (*scenario)())
    {
        if (unshare(CLONE_NEWPID) != 0) _exit(9);
        const pid_t init = fork();
        if (init == 0) scenario();
        int status = 0;
        waitpid(init, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 20);
    }

    TEST(ChildProcessReuseTest, KillNeverSignalsAProcessThatGotTheCollectedPid)
    {
        if (geteuid() != 0) GTEST_SKIP() << "a pid namespace of its own needs root";
        EXPECT_EXIT(InOwnPidNamespace(&KillAfterPidReuse), testing::ExitedWithCode(0), "");
    }

    TEST(ChildProcessReuseTest, KillNeverSignalsAProcessThatGotAPidTheHostCollected)
    {
        if (geteuid() != 0) GTEST_SKIP() << "a pid namespace of its own needs root";
        EXPECT_EXIT(InOwnPidNamespace(&KillAfterTheHostCollectedAndThePidWasReused), testing::ExitedWithCode(0), "");
    }
}
