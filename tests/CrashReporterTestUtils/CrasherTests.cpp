// The crash simulator: every kind ends the process the way it names, on the
// thread it is sent to; the kinds that return end in "No return!".

#include "CrashReporterTestUtils/Crasher.h"
#include "Support/DeathTest.h"
#include "Support/ProcessStartup.h"
#include "iCore/ThreadRunnerFunc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using CrashReporterTestUtils::CrashType;
using CrashReporterTestUtils::Crasher;
using testing::HasSubstr;
using TestSupport::ContainsInOrder;

const bool g_startup = TestSupport::ProcessStartup::Register();

namespace
{
    // The Latin part of the crash message: how the Cyrillic part reaches the
    // error stream depends on the process's locale.
    const std::string c_crashMessage = "Winter is coming...";

    std::function<void()> CrashOn(const std::string& thread, CrashType type, bool withMsgThread = false)
    {
        return [=]
        {
            Crasher crasher;
            if (withMsgThread) crasher.AddMsgThread();
            crasher.Crash(thread, type);
        };
    }
}

TEST(Crasher, InfoListsTheThreadFormsTheRegisteredThreadsAndEveryType)
{
    Crasher crasher;
    crasher.AddMsgThread();
    EXPECT_EQ(crasher.Info(),
              "threads:\n"
              "  ''   -- for current thread\n"
              "  '+u' -- for start new unprotected thread\n"
              "  '+p' -- for start new protected   thread\n"
              "  '+r' -- for start new raw thread (QThread)\n"
              "  'iCore'\n"
              "\ncrash types:\n"
              "  Assert\n  AV\n  std\n  ESS\n  UDT\n  InsideQt\n  StackOverflow\n  LogAlive\n  OutOfMem\n"
              "  DoubleOutOfMem\n");
    for (const char* known : {"", "+u", "+p", "+r", "iCore"}) EXPECT_TRUE(crasher.KnowsThread(known)) << known;
    EXPECT_FALSE(crasher.KnowsThread("Main"));
    EXPECT_FALSE(Crasher().KnowsThread("iCore"));
}

TEST(Crasher, TypeNamesAreExactAndAnIndexBeyondTheTableIsFatal)
{
    CrashType type;
    EXPECT_EQ(type.ToString(), "Assert");
    EXPECT_TRUE(type.FromString("std", false));
    EXPECT_EQ(type.CastToInt(), 2);
    EXPECT_FALSE(type.FromString("assert", false));
    EXPECT_FALSE(type.FromString("Std", false));
    EXPECT_EQ(type.ToString(), "std");
    EXPECT_EXIT(type.SetValueIndex(10), testing::KilledBySignal(SIGTERM), HasSubstr("RawInfo().IsValidIndex(val)"));
}

TEST(Crasher, InsideQtReturnsAndEndsInNoReturnOnTheCallingThread)
{
    try
    {
        CrashOn("", CrashType::InsideQt)();
        ADD_FAILURE() << "returned";
    }
    catch (const ESS::NoReturnException& e)
    {
        EXPECT_EQ(e.Msg(), L"No return!");
    }
}

TEST(Crasher, EachKindEndsTheProcessItsOwnWay)
{
    std::vector<TestSupport::DeathCase> cases = {
        {"Assert here", CrashOn("", CrashType::Assert), SIGTERM, HasSubstr(c_crashMessage)},
        {"Assert on a raw thread", CrashOn("+r", CrashType::Assert), SIGTERM, HasSubstr(c_crashMessage)},
        {"AV", CrashOn("", CrashType::AV), SIGILL, testing::_},
        {"std on the message thread", CrashOn("iCore", CrashType::Std, true), SIGTERM,
         ContainsInOrder({c_crashMessage, "iCoreCrasherThread"})},
        {"ESS on a protected thread", CrashOn("+p", CrashType::ESS), SIGTERM,
         ContainsInOrder({c_crashMessage, "Crasher"})},
        {"UDT on an unprotected thread", CrashOn("+u", CrashType::UDT), SIGABRT, HasSubstr("UserDefinedType")},
        {"LogAlive", CrashOn("", CrashType::LogAlive), SIGTERM, HasSubstr("is dead")},
        {"unknown thread", CrashOn("Main", CrashType::Assert), SIGTERM, HasSubstr("i != m_threads.end()")},
        // On a message thread nothing catches it: the thread halts.
        {"InsideQt on the message thread", CrashOn("iCore", CrashType::InsideQt, true), SIGTERM,
         ContainsInOrder({"No return!", "iCoreCrasherThread"})},
        {"second message thread", [] { Crasher c; c.AddMsgThread(); c.AddMsgThread(); }, SIGTERM,
         HasSubstr("m_thread == 0")},
    };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers reserve address space of their own and report a stack
    // overflow themselves.
    cases.push_back({"StackOverflow", CrashOn("", CrashType::StackOverflow), SIGSEGV, testing::_});
    // Allocation up to a small address-space limit stands for a full machine.
    auto withSmallMemory = [](std::function<void()> fn)
    {
        return [fn]
        {
            const rlimit limit{1ull << 30, 1ull << 30};
            setrlimit(RLIMIT_AS, &limit);
            // As on any thread of the host: nothing catches what escapes.
            [&fn]() noexcept { fn(); }();
        };
    };
    cases.push_back({"OutOfMem", withSmallMemory(CrashOn("", CrashType::OutOfMem)), SIGABRT, HasSubstr("bad_alloc")});
    cases.push_back(
        {"DoubleOutOfMem", withSmallMemory(CrashOn("+u", CrashType::DoubleOutOfMem)), SIGTERM, HasSubstr("bad_alloc")});
#endif
    TestSupport::ExpectDeaths(cases);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace
{
    // Allocation up to a small address-space limit stands for a full machine.
    constexpr rlim_t c_memoryLimit = 1ull << 30;

    // The address space the process holds, in bytes, read without allocating.
    std::size_t HeldAddressSpace()
    {
        char status[8192] = {};
        const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 0;
        const ssize_t got = read(fd, status, sizeof(status) - 1);
        close(fd);
        const char* line = got > 0 ? std::strstr(status, "VmSize:") : nullptr;
        return line == nullptr ? 0 : std::size_t(std::strtoul(line + 7, nullptr, 10)) * 1024;
    }

    // Says on the error stream, when the fatal report is made, whether the
    // process still holds nearly all the memory it may have.
    class MemoryAtTheReport : public ESS::ExceptionHook
    {
    public:
        MemoryAtTheReport() { ESS::RegisterHook(this); }

        void Hook(const ESS::BaseException*) override
        {
            const bool held = HeldAddressSpace() > c_memoryLimit - (c_memoryLimit >> 4);
            const char* text = held ? "\nmemory held at the report\n" : "\nmemory released before the report\n";
            (void)!write(2, text, std::strlen(text));
        }
    };

    // Runs the out-of-memory crash on a protected thread with the memory
    // limited and the hook watching the report.
    void RunOutOfMemory(CrashType type)
    {
        const rlimit limit{c_memoryLimit, c_memoryLimit};
        setrlimit(RLIMIT_AS, &limit);
        MemoryAtTheReport hook;
        CrashOn("+p", type)();
    }
}

// The blocks taken stay taken while a guarded run reports the failure: the
// report is made under the exhaustion that the crash exists to show.
TEST(Crasher, OutOfMemoryIsReportedWhileTheMemoryIsStillTaken)
{
    for (const CrashType::EnumType type : {CrashType::OutOfMem, CrashType::DoubleOutOfMem})
    {
        SCOPED_TRACE(int(type));
        EXPECT_EXIT(RunOutOfMemory(type), testing::KilledBySignal(SIGTERM),
                    "memory held at the report(.|\n)*Halt on unexpected exception(.|\n)*bad_alloc");
    }
}
#endif
