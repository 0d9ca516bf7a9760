// Waitables: the factories' errors, the polling wait (event before time-out,
// breaks), and the events of a process, the parent process and a key press.
// The parent and the key press are read through their seams in this process;
// the real ones are exercised in process trees of their own: a re-parented
// grandchild, and a helper process whose standard input is a pseudo-terminal.

#include "Platform/PlatformConsole.h"
#include "Platform/PlatformWaitable.h"
#include "Platform/PollingWaitable.h"
#include "ThreadSwitches.h"
#include "Support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
    using Platform::Interval;
    using Clock = std::chrono::steady_clock;

    long ElapsedMs(Clock::time_point start)
    {
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    }

    // A pid that no process has: a child that has ended and was collected.
    pid_t EndedPid()
    {
        const pid_t pid = fork();
        if (pid == 0) _exit(0);
        waitpid(pid, nullptr, 0);
        return pid;
    }

    // Key presses come from a script, one byte per poll.
    struct KeyScript
    {
        static inline std::atomic<int> polls{0};
        static inline std::atomic<int> key{-1};

        static int Poll()
        {
            ++polls;
            return key.load();
        }
    };

    class KeyPollSeam : public testing::Test
    {
    protected:
        KeyPollSeam()
        {
            KeyScript::polls = 0;
            KeyScript::key = -1;
            m_previous = Platform::SetKeyPollSource(&KeyScript::Poll);
        }

        ~KeyPollSeam() override { Platform::SetKeyPollSource(m_previous); }

    private:
        Platform::KeyPollSource m_previous;
    };

    struct ParentScript
    {
        static inline std::atomic<std::int64_t> pid{1000};
        static inline std::atomic<bool> known{true};

        static Platform::ParentProcessId Read() { return Platform::ParentProcessId{pid.load(), known.load()}; }
    };

    class ParentPidSeam : public testing::Test
    {
    protected:
        ParentPidSeam()
        {
            ParentScript::pid = 1000;
            ParentScript::known = true;
            m_previous = Platform::SetParentPidSource(&ParentScript::Read);
        }

        ~ParentPidSeam() override { Platform::SetParentPidSource(m_previous); }

    private:
        Platform::ParentPidSource m_previous;
    };

    TEST(WaitableFactoryTest, RefusedRequestsNameTheirReason)
    {
        struct Case
        {
            const char* name;
            Platform::WaitableResult result;
            const wchar_t* error;
        };
        Case cases[] = {
            {"thread", Platform::WaitableThread(nullptr), L"Not implemented"},
            {"pid 0", Platform::WaitableProcess(0), L"Invalid PID"},
            {"process group", Platform::WaitableProcess(-1), L"Invalid PID"},
            {"empty mutex name", Platform::WaitableNamedMutex(""), L"Name must be not empty"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.result.waitable, nullptr);
            EXPECT_EQ(c.result.error, c.error);
        }
    }

    TEST(WaitableFactoryTest, NoWaitableSupportsBreaking)
    {
        Platform::WaitableResult results[] = {
            Platform::WaitableProcess(getpid()), Platform::WaitableParentProcess(), Platform::WaitableKeyboard()};
        for (const Platform::WaitableResult& result : results)
        {
            ASSERT_NE(result.waitable, nullptr);
            EXPECT_TRUE(result.error.empty());
            EXPECT_FALSE(result.waitable->BreakIsSupported());
        }
    }

    TEST(PollingWaitableTest, PollPeriodFollowsTheInterval)
    {
        const std::pair<Platform::dword, Platform::dword> cases[] = {
            {0, 10}, {50, 10}, {51, 17}, {100, 33}, {3000, 1000}, {3001, 300}, {Interval::c_infinite, 300},
        };
        for (const auto& [interval, period] : cases)
        {
            EXPECT_EQ(Platform::PollingWaitable::PollPeriodMs(Interval(interval)), period) << interval;
        }
    }

    TEST(WaitProcTest, RunningProcessTimesOutAfterTheInterval)
    {
        auto wait = Platform::WaitableProcess(getpid()).waitable;
        const auto start = Clock::now();
        EXPECT_FALSE(wait->Wait(Interval(100)));
        EXPECT_GE(ElapsedMs(start), 100);
    }

    TEST(WaitProcTest, MissingProcessEndsTheWaitAtOnce)
    {
        auto wait = Platform::WaitableProcess(EndedPid()).waitable;
        const auto start = Clock::now();
        EXPECT_TRUE(wait->Wait(Interval::Infinite()));
        EXPECT_LT(ElapsedMs(start), 1000);
    }

    TEST_F(KeyPollSeam, OnlyANonZeroByteIsAKeyPress)
    {
        auto wait = Platform::WaitableKeyboard().waitable;
        for (int key : {-1, 0})
        {
            KeyScript::key = key;
            EXPECT_FALSE(wait->Wait(Interval(0))) << key;
        }
        KeyScript::key = 'q';
        EXPECT_TRUE(wait->Wait(Interval(0)));
    }

    // A zero-time wait tests the event once and never sleeps: this thread
    // gives up the processor not once in a thousand of them.
    TEST_F(KeyPollSeam, ZeroIntervalTestsTheEventOnceWithoutSleeping)
    {
        auto wait = Platform::WaitableKeyboard().waitable;
        const long switches = TestPlatform::VoluntarySwitches();
        for (int i = 0; i < 1000; ++i)
        {
            ASSERT_FALSE(wait->Wait(Interval(0)));
        }
        EXPECT_EQ(TestPlatform::VoluntarySwitches() - switches, 0);
        EXPECT_EQ(KeyScript::polls, 1000);
    }

    // A short wait sleeps to its end and no further: the sleep is cut to
    // what is left of the interval.
    TEST_F(KeyPollSeam, ASleepNeverPassesTheEndOfTheInterval)
    {
        auto wait = Platform::WaitableKeyboard().waitable;
        const auto start = Clock::now();
        EXPECT_FALSE(wait->Wait(Interval(3)));
        EXPECT_GE(ElapsedMs(start), 3);
        EXPECT_EQ(KeyScript::polls, 2);
    }

    TEST_F(KeyPollSeam, WaitAfterBreakReturnsAtOnceWithoutTesting)
    {
        auto wait = Platform::WaitableKeyboard().waitable;
        KeyScript::key = 'q';
        wait->Break();
        EXPECT_FALSE(wait->Wait(Interval::Infinite()));
        EXPECT_EQ(KeyScript::polls, 0);
    }

    TEST_F(KeyPollSeam, BreakFromAnotherThreadEndsAnUnlimitedWait)
    {
        auto wait = Platform::WaitableKeyboard().waitable;
        std::thread breaker([&] {
            EXPECT_TRUE(TestSupport::WaitUntil([] { return KeyScript::polls != 0; }));
            wait->Break();
        });
        EXPECT_FALSE(wait->Wait(Interval::Infinite()));
        breaker.join();
    }

    TEST_F(ParentPidSeam, ParentEndsWhenTheProcessIsReparented)
    {
        auto wait = Platform::WaitableParentProcess().waitable;
        EXPECT_FALSE(wait->Wait(Interval(0)));
        // Re-parented to a subreaper, not to init.
        ParentScript::pid = 4321;
        EXPECT_TRUE(wait->Wait(Interval(0)));
    }

    TEST_F(ParentPidSeam, UnknownParent)
    {
        auto wait = Platform::WaitableParentProcess().waitable;
        ParentScript::known = false;
        EXPECT_TRUE(wait->Wait(Interval(0)));
        const Platform::WaitableResult refused = Platform::WaitableParentProcess();
        EXPECT_EQ(refused.waitable, nullptr);
        EXPECT_EQ(refused.error, L"Can't get parent PID");
    }

    // Reads one byte; -1 at the end of the pipe.
    int ReadByte(int fd)
    {
        char c = 0;
        return read(fd, &c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
    }

    // Runs in the process trees' own processes: a failure ends that process.
    void WriteByte(int fd, char c)
    {
        if (write(fd, &c, 1) != 1) _exit(30);
    }

    // This process becomes the subreaper of a grandchild whose parent ends
    // once the grandchild has made its waitable; the grandchild's exit code
    // tells whether its wait saw the end.
    void ParentEndSeenByGrandchild()
    {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        int ready[2];
        if (pipe(ready) != 0) _exit(10);
        const pid_t middle = fork();
        if (middle == 0)
        {
            const pid_t grandchild = fork();
            if (grandchild == 0)
            {
                auto wait = Platform::WaitableParentProcess().waitable;
                WriteByte(ready[1], 'r');
                _exit(wait->Wait(Interval(10000)) ? 0 : 1);
            }
            ReadByte(ready[0]);
            _exit(0);
        }
        waitpid(middle, nullptr, 0);
        int status = 0;
        while (waitpid(-1, &status, 0) == middle) {}
        std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 20);
    }

    TEST(WaitParentProcDeathTest, GrandchildSeesItsParentEnd)
    {
        EXPECT_EXIT(ParentEndSeenByGrandchild(), testing::ExitedWithCode(0), "");
    }

    // A helper process reads the keyboard from a pseudo-terminal that this
    // process types into: a byte 0 is no key press, a letter is.
    void KeyPressOnPseudoTerminal()
    {
        int master = -1;
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::exit(10);
        int toParent[2];
        int toChild[2];
        if (pipe(toParent) != 0 || pipe(toChild) != 0) std::exit(11);
        const pid_t helper = fork();
        if (helper == 0)
        {
            dup2(slave, STDIN_FILENO);
            Platform::KeyWasPressed();          // switches the terminal to key-by-key input
            auto wait = Platform::WaitableKeyboard().waitable;
            WriteByte(toParent[1], 'r');
            ReadByte(toChild[0]);
            const bool zeroSeen = wait->Wait(Interval(100));
            WriteByte(toParent[1], 'z');
            const bool keySeen = wait->Wait(Interval(10000));
            _exit((zeroSeen ? 1 : 0) + (keySeen ? 0 : 2));
        }
        ReadByte(toParent[0]);
        WriteByte(master, '\0');
        WriteByte(toChild[1], 'g');
        ReadByte(toParent[0]);
        WriteByte(master, 'k');
        int status = 0;
        waitpid(helper, &status, 0);
        std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 20);
    }

    TEST(WaitKeyboardDeathTest, KeyPressOnAPseudoTerminal)
    {
        EXPECT_EXIT(KeyPressOnPseudoTerminal(), testing::ExitedWithCode(0), "");
    }
}
