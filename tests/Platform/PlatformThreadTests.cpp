// Platform::Thread: names, registration while the body runs, ids, the guard
// around the body; thread ids as text.

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformThread.h"
#include "Utils/ThreadNames.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <boost/function.hpp>

#include <pthread.h>
#include <sched.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <thread>

namespace
{
    // A thread whose body is a function given by the test.
    class FnThread : public Platform::Thread
    {
    public:
        // The base is built before m_body is set. That is fine because the body runs only after
        // start(), which the tests call on the finished object.
        FnThread(const std::string& name, boost::function<void()> body, unsigned stackSize = 0)
            : Platform::Thread(name, stackSize), m_body(std::move(body))
        {
        }

        // The wait must happen in this destructor: once it ends, m_body is destroyed and run() is
        // no longer the override, while the thread might still be using both. For a thread that
        // never started it returns at once.
        ~FnThread() override { wait(); }

        using Platform::Thread::isRunning;
        using Platform::Thread::start;
        using Platform::Thread::wait;

    private:
        void run() override { m_body(); }

        boost::function<void()> m_body;
    };

    // What the body saw of itself.
    struct BodyView
    {
        Platform::Thread::ThreadID currentId = nullptr;
        Platform::Thread::ThreadID getId = nullptr;
        std::string currentName;
        std::string registeredName;
    };

    std::string CurrentName()
    {
        return Platform::Thread::GetCurrentThreadName();
    }
}

TEST(PlatformThread, RegistersFullNameOnlyWhileBodyRuns)
{
    const std::string creator = CurrentName();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<BodyView> seen;

    // The body needs the thread object, which does not exist yet when the lambda is written. The
    // pointer is set before start(), so the body never sees it null.
    FnThread* self = nullptr;
    FnThread thread("Worker", [&] {
        BodyView view;
        view.currentId = Platform::GetCurrentThreadID();
        view.getId = self->getID();
        view.currentName = CurrentName();
        view.registeredName = Utils::ThreadNames::Instance().ThreadName(view.currentId);
        seen.set_value(view);
        // Holds the body, and with it the registration, until the test has made its checks on the
        // running thread.
        released.wait();
    });
    self = &thread;

    // The name is complete before start(): the given name, a slash and the name of the creating
    // thread.
    EXPECT_EQ(thread.getName(), "Worker/" + creator);
    thread.start(Platform::Thread::NormalPriority);
    const BodyView view = seen.get_future().get();

    EXPECT_EQ(view.currentName, "Worker/" + creator);
    EXPECT_EQ(view.registeredName, "Worker/" + creator);
    EXPECT_EQ(view.getId, view.currentId);
    EXPECT_EQ(thread.getID(), view.currentId);

    release.set_value();
    thread.wait();
    // Once the wait is over the entry is gone, and looking up an unknown id gives an empty string.
    EXPECT_EQ(Utils::ThreadNames::Instance().ThreadName(view.currentId), "");
}

TEST(PlatformThread, NameMadeOnUnregisteredThreadEndsInSlash)
{
    // The registry enters the thread that creates it as "main": create it
    // here, so that the plain thread below stays unregistered.
    Utils::ThreadNames::Instance();
    std::string name;
    // The join comes before the name is read, so the two threads never touch it at once. The plain
    // thread has no registered name, so nothing follows the slash.
    std::thread([&] { name = Platform::Thread::MakeThreadName("N"); }).join();
    EXPECT_EQ(name, "N/");
}

TEST(PlatformThread, StackSizeIsApplied)
{
    const std::size_t requested = 512 * 1024;
    std::size_t actual = 0;
    FnThread thread("Stack", [&] {
        pthread_attr_t attr;
        // A failed assertion leaves only the lambda; actual then stays 0 and the lower bound below
        // fails the test.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &actual);
        pthread_attr_destroy(&attr);
    }, requested);
    thread.start(Platform::Thread::InheritPriority);
    thread.wait();
    EXPECT_GE(actual, requested);
    // The upper bound of 1 MiB tells the requested 512 KiB from a larger default stack, commonly 8
    // MiB on Linux.
    EXPECT_LT(actual, 2 * requested);
}

TEST(PlatformThread, RunsFromStartUntilTheBodyEnds)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    FnThread* self = nullptr;
    FnThread thread("Life", [&] {
        // This also guards the second start() below: were the body run twice, the second set_value
        // would throw.
        entered.set_value();
        released.wait();
        self->wait();   // returns at once on the thread itself
    });
    self = &thread;
    EXPECT_FALSE(thread.isRunning());
    thread.start(Platform::Thread::NormalPriority);
    thread.start(Platform::Thread::NormalPriority);     // a second start does nothing
    // Without this wait the next check could run before the body is entered; from here on the body
    // stays blocked until the release.
    entered.get_future().wait();
    EXPECT_TRUE(thread.isRunning());

    // Another thread may wait too; both return once the body has ended.
    std::thread otherWaiter([&thread] { thread.wait(); });
    release.set_value();
    thread.wait();
    otherWaiter.join();
    EXPECT_FALSE(thread.isRunning());
    thread.wait();

    // A thread that never started is waited for at once.
    FnThread never("Never", [] {});
    never.wait();
    EXPECT_FALSE(never.isRunning());
}

// Qt's meaning of the priorities on Linux: idle scheduling, the creator's
// scheduling, or ordinary time-sharing.
TEST(PlatformThread, PriorityChoosesTheSchedulingPolicy)
{
    // The InheritPriority row is evaluated on the test's own thread, so it expects whatever policy
    // the test process was launched with.
    const struct
    {
        Platform::Thread::Priority priority;
        int policy;
    } cases[] = {
        {Platform::Thread::IdlePriority, SCHED_IDLE},
        {Platform::Thread::InheritPriority, sched_getscheduler(0)},
        {Platform::Thread::HighestPriority, SCHED_OTHER},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.priority);
        // No policy has the value -1, so a body that never ran fails the comparison.
        int policy = -1;
        FnThread thread("Policy", [&policy] { policy = sched_getscheduler(0); });
        thread.start(c.priority);
        thread.wait();
        EXPECT_EQ(policy, c.policy);
    }
}

TEST(PlatformThread, ThreadIdToStrIsUnsignedDecimal)
{
    const struct
    {
        // The largest row is 2^64 - 1, so it holds for 64-bit pointers; a signed conversion would
        // print it as -1.
        std::uintptr_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {140000, "140000"},
        {UINTPTR_MAX, "18446744073709551615"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Platform::Thread::ThreadIdToStr(reinterpret_cast<void*>(c.value)), c.text);
    }
}

TEST(PlatformThread, CurrentThreadIdIsPthreadSelf)
{
    EXPECT_EQ(Platform::GetCurrentThreadID(), reinterpret_cast<void*>(pthread_self()));
    EXPECT_EQ(Platform::Thread::GetCurrentThreadID(), Platform::GetCurrentThreadID());
}

TEST(PlatformThreadDeathTest, FatalCases)
{
    // Runs in the process that is meant to die: the exception is thrown on the new thread, and
    // wait() holds the caller until that thread ends the process.
    const auto startAndWait = [](boost::function<void()> body) {
        FnThread thread("Thrower", std::move(body));
        thread.start(Platform::Thread::NormalPriority);
        thread.wait();
    };
    // Exceptions that the guard can describe end in SIGTERM with a report; the thrown int ends in
    // SIGABRT, where any output is accepted. The expected "Thrower/" stops at the slash because
    // the creator's name follows it.
    TestSupport::ExpectDeaths({
        {"getID before start",
         [] {
             FnThread thread("NotStarted", [] {});
             // An id exists only after start(); before that the check ends the process instead of
             // handing out a null id.
             thread.getID();
         },
         SIGTERM, TestSupport::ContainsInOrder({">>>\nm_id != 0\n<<<"})},
        {"std::exception escapes the body",
         [&] { startAndWait([] { throw std::runtime_error("body failed"); }); },
         SIGTERM,
         TestSupport::ContainsInOrder({"Halt on unexpected exception at location Platform::Thread\n",
                                       "runtime_error", "body failed", "in thread Thrower/"})},
        {"system exception escapes the body",
         [&] { startAndWait([] { ESS_THROW(ESS::Exception, L"ess body failed"); }); },
         SIGTERM,
         TestSupport::ContainsInOrder({"Halt on unexpected exception at location Platform::Thread\n",
                                       "ess body failed"})},
        {"non-std exception escapes the body", [&] { startAndWait([] { throw 42; }); }, SIGABRT,
         testing::_},
    });
}
