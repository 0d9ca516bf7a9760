// Named mutexes: creating, opening and removing the name; mutual exclusion
// across processes; a lock that a signal interrupts; the waitable over a named mutex, whose broken wait must
// never release a lock it does not hold; and the fatal misuses.

#include "ESS/ErrorsSubsystem.h"
#include "Platform/NamedMutexEx.h"
#include "Platform/PlatformWaitable.h"
#include "Support/DeathTest.h"
#include "Support/DeathTestFolder.h"
#include "Support/WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <pthread.h>
#include <semaphore.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
    using Platform::NamedMutexEx;
    using Platform::c_createNamedMutex;
    using Platform::c_openNamedMutex;
    using testing::HasSubstr;

    bool NameExists(const std::string& name)
    {
        struct stat info{};
        return stat(("/dev/shm/sem." + name).c_str(), &info) == 0;
    }

    // The message of the ESS::Exception that fn throws; empty when none.
    template<class Fn>
    std::wstring ThrownText(Fn fn)
    {
        try
        {
            fn();
        }
        catch (const ESS::Exception& e)
        {
            return e.Msg();
        }
        return std::wstring();
    }

    // A name of its own per test, removed afterwards whatever happened. A
    // death-test child re-runs the fixture: it takes the runner's process id
    // too, so that the runner removes what a dying child left behind (names
    // made from the child's own id would outlive the run and could meet a
    // later process that gets the same id).
    class NamedMutexTest : public testing::Test
    {
    protected:
        NamedMutexTest()
            : m_name("zevtest-" +
                     std::to_string(TestSupport::DeathTestFolder::InDeathTestChild() ? getppid()
                                                                                    : getpid()) +
                     "-" + testing::UnitTest::GetInstance()->current_test_info()->name())
        {
            // A run that was killed may have left the name behind.
            if (!TestSupport::DeathTestFolder::InDeathTestChild()) sem_unlink(("/" + m_name).c_str());
        }

        ~NamedMutexTest() override { sem_unlink(("/" + m_name).c_str()); }

        const std::string m_name;
    };

    TEST_F(NamedMutexTest, CreatorOwnsTheNameUntilItIsDestroyed)
    {
        auto creator = std::make_unique<NamedMutexEx>(m_name, c_createNamedMutex);
        EXPECT_TRUE(NameExists(m_name));
        for (const std::string& again : {m_name, "/" + m_name})
        {
            EXPECT_EQ(ThrownText([&] { NamedMutexEx(again, c_createNamedMutex); }),
                      L"Error in NamedMutexEx '/" + std::wstring(m_name.begin(), m_name.end()) +
                          L"' already created: File exists");
        }
        EXPECT_NO_THROW(NamedMutexEx(m_name, c_openNamedMutex));
        creator.reset();
        EXPECT_FALSE(NameExists(m_name));
        EXPECT_EQ(ThrownText([&] { NamedMutexEx(m_name, c_openNamedMutex); }),
                  L"Error in NamedMutexEx '/" + std::wstring(m_name.begin(), m_name.end()) +
                      L"' can't open: No such file or directory");
        // The waitable's factory lets the opening error pass to its caller.
        EXPECT_THROW(Platform::WaitableNamedMutex(m_name), ESS::Exception);
    }

    TEST_F(NamedMutexTest, SlashInsideTheNameIsRefusedInEitherMode)
    {
        for (Platform::NamedMutexMode mode : {c_createNamedMutex, c_openNamedMutex})
        {
            EXPECT_THAT(ThrownText([&] { NamedMutexEx(m_name + "/x", mode); }),
                        HasSubstr(L"Name mustn't contain '/' character after leading one"));
        }
        EXPECT_FALSE(NameExists(m_name));
    }

    TEST_F(NamedMutexTest, OpenerWaitsForTheHolder)
    {
        NamedMutexEx creator(m_name, c_createNamedMutex);
        NamedMutexEx opener(m_name, c_openNamedMutex);
        ASSERT_TRUE(creator.lock());
        EXPECT_FALSE(opener.try_lock_for(0));
        EXPECT_FALSE(opener.try_lock_for(30));
        EXPECT_FALSE(opener.IsLockedByMe());
        EXPECT_TRUE(creator.unlock());
        EXPECT_TRUE(opener.try_lock_for(0));
        EXPECT_TRUE(opener.unlock());
    }

    // Two processes increment a shared counter with a non-atomic read and
    // write under the mutex: no increment is lost.
    void CountUnderTheMutexInTwoProcesses(const std::string& name)
    {
        constexpr int c_rounds = 2000;
        auto* counter = static_cast<volatile int*>(
            mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        NamedMutexEx creator(name, c_createNamedMutex);
        const auto count = [&](NamedMutexEx& mutex) {
            for (int i = 0; i < c_rounds; ++i)
            {
                if (!mutex.lock()) _exit(10);
                const int seen = *counter;
                std::this_thread::yield();
                *counter = seen + 1;
                mutex.unlock();
            }
        };
        const pid_t other = fork();
        if (other == 0)
        {
            NamedMutexEx opener(name, c_openNamedMutex);
            count(opener);
            _exit(0);
        }
        count(creator);
        int status = 0;
        waitpid(other, &status, 0);
        std::exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 && *counter == 2 * c_rounds ? 0 : 1);
    }

    TEST_F(NamedMutexTest, MutualExclusionAcrossProcesses)
    {
        EXPECT_EXIT(CountUnderTheMutexInTwoProcesses(m_name), testing::ExitedWithCode(0), "");
    }

    // While another process holds the mutex, this one cannot take it; once
    // the holder releases it, it can.
    void SecondProcessWaitsForTheFirst(const std::string& name)
    {
        int toHolder[2];
        int toOther[2];
        if (pipe(toHolder) != 0 || pipe(toOther) != 0) std::exit(10);
        NamedMutexEx creator(name, c_createNamedMutex);
        creator.lock();
        const pid_t other = fork();
        if (other == 0)
        {
            NamedMutexEx opener(name, c_openNamedMutex);
            const char tookHeld = opener.try_lock_for(50) ? 'y' : 'n';
            char c = 0;
            if (write(toHolder[1], &tookHeld, 1) != 1 || read(toOther[0], &c, 1) != 1) _exit(11);
            const bool tookFree = opener.lock();
            opener.unlock();
            _exit(tookFree ? 0 : 2);
        }
        char tookHeld = 0;
        if (read(toHolder[0], &tookHeld, 1) != 1) std::exit(12);
        creator.unlock();
        if (write(toOther[1], "x", 1) != 1) std::exit(13);
        int status = 0;
        waitpid(other, &status, 0);
        std::exit(tookHeld != 'n' ? 1 : WIFEXITED(status) ? WEXITSTATUS(status) : 20);
    }

    TEST_F(NamedMutexTest, SecondProcessWaitsForTheFirst)
    {
        EXPECT_EXIT(SecondProcessWaitsForTheFirst(m_name), testing::ExitedWithCode(0), "");
    }

    // Whether thread `tid` of this process sleeps in a futex wait on an
    // address inside this process's mapping of the semaphore of `name`, that
    // is: it is blocked in sem_wait on it. The kernel shows the system call a
    // blocked thread is in ("running" for a running thread); the mapping is
    // found by the semaphore file's device and inode, as the C library maps a
    // temporary file that it then links to the name.
    bool BlockedOnSemaphore(pid_t tid, const std::string& name)
    {
        std::ifstream syscall("/proc/self/task/" + std::to_string(tid) + "/syscall");
        long number = -1;
        std::string firstArgument;
        if (!(syscall >> number >> firstArgument) || number != SYS_futex) return false;
        const std::uintptr_t address = std::stoull(firstArgument, nullptr, 16);
        struct stat file{};
        if (stat(("/dev/shm/sem." + name).c_str(), &file) != 0) return false;
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);)
        {
            std::uintptr_t begin = 0;
            std::uintptr_t end = 0;
            std::string permissions;
            std::string offset;
            unsigned int deviceMajor = 0;
            unsigned int deviceMinor = 0;
            ino_t inode = 0;
            char separator = 0;
            std::istringstream fields(line);
            fields >> std::hex >> begin >> separator >> end >> permissions >> offset >> deviceMajor >> separator >>
                deviceMinor >> std::dec >> inode;
            const bool semaphoreFile =
                deviceMajor == major(file.st_dev) && deviceMinor == minor(file.st_dev) && inode == file.st_ino;
            if (fields && semaphoreFile && address >= begin && address < end)
            {
                return true;
            }
        }
        return false;
    }

    std::atomic<bool> g_signalHandled{false};

    void NoteSignal(int) { g_signalHandled = true; }

    // A thread blocked in lock() is interrupted by a signal whose handler
    // does not restart interrupted calls, so its wait ends with EINTR. Once
    // the holder releases the mutex, that lock() must take it all the same.
    // Returns the exit code of the child process that runs it.
    int LockOutlastsASignal(const std::string& name)
    {
        struct sigaction action = {};
        action.sa_handler = NoteSignal;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGUSR1, &action, nullptr) != 0) return 10;

        NamedMutexEx creator(name, c_createNamedMutex);
        creator.lock();
        std::atomic<pid_t> waiterTid{0};
        bool locked = false;
        std::thread waiter([&] {
            NamedMutexEx opener(name, c_openNamedMutex);
            waiterTid = gettid();
            locked = opener.lock();
            if (locked) opener.unlock();
        });
        const bool blocked = TestSupport::WaitUntil([&] {
            const pid_t tid = waiterTid.load();
            return tid != 0 && BlockedOnSemaphore(tid, name);
        });
        const bool signalled = blocked && pthread_kill(waiter.native_handle(), SIGUSR1) == 0 &&
                               TestSupport::WaitUntil([] { return g_signalHandled.load(); });
        creator.unlock();
        waiter.join();
        return !blocked ? 12 : !signalled ? 11 : locked ? 0 : 1;
    }

    TEST_F(NamedMutexTest, LockOutlastsASignal)
    {
        // The child's mutexes are destroyed before it exits: its name goes.
        EXPECT_EXIT(std::exit(LockOutlastsASignal(m_name)), testing::ExitedWithCode(0), "");
    }

    TEST_F(NamedMutexTest, TheWaitableHoldsTheMutexUntilItIsDestroyed)
    {
        NamedMutexEx creator(m_name, c_createNamedMutex);
        {
            Platform::WaitableResult result = Platform::WaitableNamedMutex(m_name);
            ASSERT_NE(result.waitable, nullptr);
            EXPECT_TRUE(result.error.empty());
            EXPECT_FALSE(result.waitable->BreakIsSupported());
            EXPECT_TRUE(result.waitable->Wait(Platform::Interval(1000)));
            EXPECT_TRUE(result.waitable->Wait(Platform::Interval(0)));
            EXPECT_FALSE(creator.try_lock_for(0));
        }
        EXPECT_TRUE(creator.try_lock_for(0));
        creator.unlock();
    }

    TEST_F(NamedMutexTest, WaitOnAHeldMutexEndsAfterTheInterval)
    {
        NamedMutexEx creator(m_name, c_createNamedMutex);
        creator.lock();
        auto wait = Platform::WaitableNamedMutex(m_name).waitable;
        EXPECT_FALSE(wait->Wait(Platform::Interval(60)));
        creator.unlock();
        EXPECT_TRUE(wait->Wait(Platform::Interval(0)));
    }

    TEST_F(NamedMutexTest, BrokenWaitReleasesNothingItDoesNotHold)
    {
        NamedMutexEx creator(m_name, c_createNamedMutex);
        creator.lock();
        std::atomic<Platform::IBreakingWaitable*> waiting{nullptr};
        bool result = true;
        std::thread waiter([&] {
            auto wait = Platform::WaitableNamedMutex(m_name).waitable;
            waiting = wait.get();
            result = wait->Wait(Platform::Interval::Infinite());
        });
        const bool started = TestSupport::WaitUntil([&] { return waiting.load() != nullptr; });
        if (started)
        {
            waiting.load()->Break();
        }
        else
        {
            creator.unlock();
        }
        waiter.join();
        ASSERT_TRUE(started);
        EXPECT_FALSE(result);

        // The creator still holds the only token: nobody else can take it.
        NamedMutexEx opener(m_name, c_openNamedMutex);
        EXPECT_FALSE(opener.try_lock_for(0));
        creator.unlock();
        EXPECT_TRUE(opener.try_lock_for(0));
        opener.unlock();
    }

    TEST_F(NamedMutexTest, MisuseIsFatal)
    {
        // Each dying case leaves its semaphore behind: one name per case.
        const std::string names[] = {m_name + "-a", m_name + "-b", m_name + "-c", m_name + "-d"};
        for (const std::string& name : names) sem_unlink(("/" + name).c_str());
        TestSupport::ExpectDeaths({
            {"lock twice", [name = names[0]] {
                 NamedMutexEx mutex(name, c_createNamedMutex);
                 mutex.lock();
                 mutex.lock();
             }, SIGTERM, HasSubstr("!m_isLockedByMe")},
            {"unlock without lock", [name = names[1]] {
                 NamedMutexEx mutex(name, c_createNamedMutex);
                 mutex.unlock();
             }, SIGTERM, HasSubstr("m_isLockedByMe")},
            {"destroyed while locked", [name = names[2]] {
                 NamedMutexEx mutex(name, c_createNamedMutex);
                 mutex.lock();
             }, SIGTERM, testing::AllOf(HasSubstr("!m_isLockedByMe"), HasSubstr("~NamedMutexEx"))},
            {"lock on another thread", [name = names[3]] {
                 NamedMutexEx mutex(name, c_createNamedMutex);
                 std::thread([&] { mutex.lock(); }).join();
             }, SIGTERM, HasSubstr("Current()")},
            {"empty name", [] { NamedMutexEx mutex("", c_createNamedMutex); }, SIGTERM,
             HasSubstr("!name.empty()")},
        });
        for (const std::string& name : names) sem_unlink(("/" + name).c_str());
    }
}
