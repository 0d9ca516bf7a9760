// Utils::ThreadNames: the id-to-name table, its listings and its failures; and
// the process-wide registry, whose creator is "main" until it ends.

#include "Platform/PlatformThread.h"
#include "Utils/DelayInit.h"
#include "Utils/ThreadNames.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
    using Utils::ThreadNames;

    ThreadNames::ThreadID Id(std::uintptr_t value)
    {
        return reinterpret_cast<ThreadNames::ThreadID>(value);
    }

    std::string Line(ThreadNames::ThreadID id, const std::string& name)
    {
        std::string idText = Platform::Thread::ThreadIdToStr(id);
        if (idText.size() < 8)
        {
            idText.insert(0, 8 - idText.size(), ' ');
        }
        return idText + ": " + name + "\n";
    }
}

TEST(ThreadNames, FreshTableHoldsCreatorAsMain)
{
    ThreadNames names;
    EXPECT_EQ(names.GetThreadsCount(), 1u);
    EXPECT_EQ(names.CurrentThreadName(), "main");
    EXPECT_EQ(names.OwnInfo(), Line(Platform::GetCurrentThreadID(), "main"));

    std::string elsewhere = "unset";
    std::thread([&] { elsewhere = names.CurrentThreadName(); }).join();
    EXPECT_EQ(elsewhere, "");
    EXPECT_EQ(names.ThreadName(Id(12345)), "");
}

TEST(ThreadNames, RegisterUnregisterKeepsOrder)
{
    ThreadNames names;
    const ThreadNames::ThreadID self = Platform::GetCurrentThreadID();
    names.Register(Id(1), "one");
    names.Register(Id(2), "two");
    names.Register(Id(3), "three");
    names.Unregister(Id(2));
    EXPECT_EQ(names.ThreadName(Id(2)), "");
    EXPECT_EQ(names.OwnInfo(), Line(self, "main") + Line(Id(1), "one") + Line(Id(3), "three"));

    // An id may come back after it was removed.
    names.Register(Id(2), "two again");
    EXPECT_EQ(names.ThreadName(Id(2)), "two again");
    EXPECT_EQ(names.GetThreadsCount(), 4u);
}

TEST(ThreadNames, ListingLines)
{
    ThreadNames names;
    names.Register(Id(42), "");
    names.Register(Id(123456789012), "long id");
    names.Register(Id(7), "seven");

    const std::string self = Line(Platform::GetCurrentThreadID(), "main");
    EXPECT_EQ(names.OwnInfo(),
              self + "      42: <unnamed>\n" + "123456789012: long id\n" + "       7: seven\n");
    EXPECT_EQ(names.Info(false), names.OwnInfo());
    EXPECT_EQ(names.Info(true), self + "123456789012: long id\n" + "       7: seven\n");
}

TEST(ThreadNames, ConcurrentRegistrations)
{
    ThreadNames names;
    std::vector<std::thread> threads;
    for (std::uintptr_t t = 1; t <= 4; ++t)
    {
        threads.emplace_back([&names, t] {
            for (std::uintptr_t i = 0; i < 2000; ++i)
            {
                const ThreadNames::ThreadID id = Id(t * 100000 + i);
                names.Register(id, "x");
                EXPECT_EQ(names.ThreadName(id), "x");
                names.Unregister(id);
            }
        });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(names.GetThreadsCount(), 1u);
}

TEST(ThreadNamesDeathTest, UnknownOrDuplicateIdIsFatal)
{
    TestSupport::ExpectDeaths({
        {"duplicate",
         [] {
             ThreadNames names;
             names.Register(Id(42), "first");
             names.Register(Id(42), "second");
         },
         SIGTERM, TestSupport::ContainsInOrder({">>>\nDuplicate thread ID 42\n<<<"})},
        {"unknown",
         [] {
             ThreadNames names;
             names.Unregister(Id(77));
         },
         SIGTERM, TestSupport::ContainsInOrder({">>>\nNo thread ID 77\n<<<"})},
    });
}
// The process-wide registry, first used on a thread that then ends: that
// thread was "main" while it ran, and its id is free again afterwards (ids of
// ended threads are reused). Runs in a process of its own.
TEST(ThreadNamesDeathTest, CreatorEntryEndsWithCreatorThread)
{
    const auto scenario = [] {
        ThreadNames::ThreadID creator = nullptr;
        std::string creatorName;
        std::thread([&] {
            creator = Platform::GetCurrentThreadID();
            creatorName = ThreadNames::Instance().CurrentThreadName();
        }).join();

        bool ok = creatorName == "main";
        ok = ok && ThreadNames::Instance().GetThreadsCount() == 0;
        ok = ok && Platform::Thread::MakeThreadName("N") == "N/";
        ThreadNames::Instance().Register(creator, "reused id");
        ok = ok && ThreadNames::Instance().ThreadName(creator) == "reused id";
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}

// The deferred initialisation of the start-up creates the registry on the
// thread that runs it. Runs in a process of its own.
TEST(ThreadNamesDeathTest, DeferredInitialisationCreatesRegistry)
{
    const auto scenario = [] {
        std::string initName;
        std::thread([&] {
            Utils::DelayInitHost::Inst().DoInit();
            initName = Platform::Thread::GetCurrentThreadName();
        }).join();
        // The start-up thread has ended, and with it its "main" entry.
        const bool ok = initName == "main" && ThreadNames::Instance().GetThreadsCount() == 0;
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "");
}
