// Utils::ThreadContextChecker: binds its owner to the constructing thread.

#include "Utils/ThreadContextChecker.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <thread>

using Utils::ThreadContextChecker;

TEST(ThreadContextChecker, CurrentOnlyOnBoundThread)
{
    const ThreadContextChecker checker(false);
    EXPECT_TRUE(checker.Current());
    checker.Assert();
    // Starts true, so the false expected below must have been written by the other thread.
    bool elsewhere = true;
    std::thread([&] { elsewhere = checker.Current(); }).join();
    EXPECT_FALSE(elsewhere);
}

TEST(ThreadContextChecker, WithoutCheckOnDestroyAnyThreadMayDestroy)
{
    auto checker = std::make_unique<ThreadContextChecker>(false);
    // The false given to the constructor is what permits this: with true, the same reset on
    // another thread is fatal, as the death test below shows.
    std::thread([&] { checker.reset(); }).join();
    EXPECT_EQ(checker, nullptr);
}

TEST(ThreadContextChecker, EmptyCheckerAcceptsEveryThread)
{
    auto checker = std::make_unique<ThreadContextChecker>(true);
    // Lifts both checks at once: the assertion and the one on destruction that the constructor's
    // true asked for.
    checker->SetEmpty();
    std::thread([&] {
        checker->Assert();
        checker.reset();
    }).join();
    EXPECT_EQ(checker, nullptr);
}

TEST(ThreadContextCheckerDeathTest, MisuseIsFatal)
{
    // The markers and line breaks around the text make it match a whole asserted expression, not a
    // part of a longer one.
    const auto assertion = [](const std::string& text) {
        return TestSupport::ContainsInOrder({">>>\n" + text + "\n<<<"});
    };
    TestSupport::ExpectDeaths({
        {"assert off the bound thread",
         [] {
             const ThreadContextChecker checker(false);
             std::thread([&] { checker.Assert(); }).join();
         },
         SIGTERM, assertion("Current()")},
        {"destroyed off the bound thread",
         [] {
             // The optional is built here, which binds the checker to this thread, yet its reset
             // can run the destructor on another one.
             std::optional<ThreadContextChecker> checker(std::in_place, true);
             std::thread([&] { checker.reset(); }).join();
         },
         SIGTERM, assertion("Current()")},
        {"Current of an empty checker",
         [] {
             ThreadContextChecker checker;
             // An empty checker passes Assert() on any thread, but asking it for Current() is
             // itself an error.
             checker.SetEmpty();
             checker.Current();
         },
         SIGTERM, assertion("!m_empty")},
    });
}
