// Deferred initialisation. The host exists once per process and runs its list
// once, so every scenario runs in a process of its own and reports what it
// saw on the standard error stream before it exits.

#include "Utils/DelayInit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace
{
    using testing::HasSubstr;

    std::string g_log;

    void Log(const std::string& text)
    {
        g_log += text + " ";
    }

    // Ends the scenario's process, handing the log to the parent.
    [[noreturn]] void Report()
    {
        std::fprintf(stderr, "log: %s|\n", g_log.c_str());
        std::exit(0);
    }

    void MarkFunctor()
    {
        Log("functor");
    }

    // Prints when the last copy of the function holding it is freed.
    struct FreedSentinel
    {
        ~FreedSentinel() { std::fprintf(stderr, "entry freed\n"); }
    };

    TEST(DelayInitDeathTest, RunsOnceByAscendingPriority)
    {
        EXPECT_EXIT(
            {
                Utils::DelayInitHost& host = Utils::DelayInitHost::Inst();
                host.Register([] { Log("5"); }, 5);
                host.Register([] { Log("-20"); }, -20);
                host.Register([] { Log("0"); }, 0);
                host.Register([] { Log("-21"); }, -21);
                host.DoInit();
                Report();
            },
            testing::ExitedWithCode(0), HasSubstr("log: -21 -20 0 5 |"));
    }

    // An initialiser that registers more entries (enough to move the list)
    // finishes the run as sorted before it; the late entries never run.
    TEST(DelayInitDeathTest, EntryRegisteredDuringTheRunIsNeverRun)
    {
        EXPECT_EXIT(
            {
                Utils::DelayInitHost& host = Utils::DelayInitHost::Inst();
                host.Register([] {
                    Log("first");
                    for (int i = 0; i < 64; ++i)
                    {
                        Utils::DelayInitHost::Inst().Register([] { Log("late"); }, -100);
                    }
                }, 0);
                host.Register([] { Log("second"); }, 1);
                host.DoInit();
                Report();
            },
            testing::ExitedWithCode(0), HasSubstr("log: first second |"));
    }

    TEST(DelayInitDeathTest, SecondRunIsFatal)
    {
        EXPECT_EXIT(
            {
                Utils::DelayInitHost::Inst().DoInit();
                Utils::DelayInitHost::Inst().DoInit();
            },
            testing::KilledBySignal(SIGTERM), HasSubstr(">>>\n!m_initDone\n<<<"));
    }

    TEST(DelayInitDeathTest, EntryRegisteredAfterTheRunIsNeverRunButFreed)
    {
        EXPECT_EXIT(
            {
                Utils::DelayInitHost& host = Utils::DelayInitHost::Inst();
                host.DoInit();
                auto sentinel = std::make_shared<FreedSentinel>();
                host.Register([sentinel] { Log("late"); }, 0);
                sentinel.reset();
                Report();
            },
            testing::ExitedWithCode(0), testing::AllOf(HasSubstr("log: |"), HasSubstr("entry freed")));
    }

    // An exception leaves at once; the list stays and the host is not done,
    // so a later run starts again from the first entry. An object made by the
    // first run is kept, not made (and the first leaked) again.
    TEST(DelayInitDeathTest, ExceptionLeavesTheListForAnotherRun)
    {
        EXPECT_EXIT(
            {
                Utils::DelayInitHost& host = Utils::DelayInitHost::Inst();
                static int attempts = 0;
                static std::string* pText = nullptr;
                static Utils::DelayInit textInit(pText, -1);
                host.Register([] { Log("first"); }, -1);
                host.Register([] { if (attempts++ == 0) throw std::runtime_error("not ready"); Log("flaky"); }, 0);
                host.Register([] { Log("last"); }, 1);
                try
                {
                    host.DoInit();
                }
                catch (const std::runtime_error&)
                {
                    Log("thrown");
                }
                const std::string* const made = pText;
                host.DoInit();
                Log(made != nullptr && pText == made ? "kept" : "made again");
                Report();
            },
            testing::ExitedWithCode(0), HasSubstr("log: first thrown first flaky last kept |"));
    }

    TEST(DelayInitDeathTest, RegistrationHelpers)
    {
        EXPECT_EXIT(
            {
                static std::string* pText = nullptr;
                static int earlier = 42;
                static int* pNumber = &earlier;  // overwritten without a look
                static Utils::DelayInit textInit(pText, 0);
                static Utils::DelayInit numberInit(pNumber, 3);
                static Utils::DelayInit::Functor functorInit(MarkFunctor, 1);
                Utils::DelayInitHost::Inst().DoInit();
                Log(pText != nullptr && pText->empty() ? "text" : "no text");
                Log(pNumber != &earlier && *pNumber == 0 ? "number" : "no number");
                Report();
            },
            testing::ExitedWithCode(0), HasSubstr("log: functor text number |"));
    }

    TEST(DelayInitDeathTest, EmptyFunctionIsRefused)
    {
        EXPECT_EXIT(Utils::DelayInitHost::Inst().Register(boost::function<void ()>(), 0),
                    testing::KilledBySignal(SIGTERM), HasSubstr(">>>\nf\n<<<"));

        void (*noFunction)() = nullptr;
        EXPECT_EXIT(Utils::DelayInit::Functor(noFunction, 0), testing::KilledBySignal(SIGTERM), HasSubstr(">>>\nf\n<<<"));
    }
}
