// Alive-callbacks and function hosts: wrappers call through while their owner
// lives and do nothing (or return an empty result) afterwards; the
// thread-safe policy waits for a running call before the owner goes; the
// thread-unsafe policy refuses other threads.

#include "Utils/AliveCallback.h"
#include "Utils/FuncHost.h"

#include "Support/DeathTest.h"

#include <boost/optional.hpp>
#include <boost/optional/optional_io.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
    using Unsafe = Utils::AliveCallback<Utils::details::ThreadUnsafe>;
    using Safe = Utils::AliveCallback<Utils::details::ThreadSafe>;

    // The fixture is empty because it exists only to carry the policy type: each TYPED_TEST body
    // is compiled and run once with TypeParam as Unsafe and once as Safe. What holds for one
    // policy alone is tested further down with plain TESTs.
    template<class TAlive>
    class AliveCallbackTest : public testing::Test
    {
    };

    using Policies = testing::Types<Unsafe, Safe>;
    TYPED_TEST_SUITE(AliveCallbackTest, Policies);

    // A one-shot gate.
    class Gate
    {
    public:
        // The flag is set under the mutex, so a waiter cannot find it false and then miss the
        // notification before it sleeps.
        void Open()
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
            m_cv.notify_all();
        }
        void Wait()
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The predicate lets Wait return at once if the gate is already open, and sends it
            // back to sleep after a spurious wake-up.
            m_cv.wait(lock, [&] { return m_open; });
        }

    private:
        std::mutex m_mutex;
        std::condition_variable m_cv;
        bool m_open = false;
    };
}

TYPED_TEST(AliveCallbackTest, WrappersCallThroughOnlyWhileTheOwnerLives)
{
    int counter = 0;
    // Held by pointer so that the test can end the owner's life while the wrappers stay in scope.
    auto alive = std::make_unique<TypeParam>();
    const auto inc = (*alive)->Make(boost::function<void()>([&] { ++counter; }));
    const auto add = (*alive)->Make(boost::function<void(int, int)>([&](int a, int b) { counter += a + b; }));
    // A unique_ptr cannot be copied, so this and the next wrapper work only if arguments are
    // forwarded as they came, both to an rvalue reference and to a by-value parameter. The int&
    // must reach the caller's own counter.
    const auto addOwned = (*alive)->Make(boost::function<void(int&, std::unique_ptr<int>&&)>(
        [](int& c, std::unique_ptr<int>&& owned) { c += *owned; }));
    const auto addByValue = (*alive)->Make(boost::function<void(int&, std::unique_ptr<int>)>(
        [](int& c, std::unique_ptr<int> owned) { c += *owned; }));

    inc();
    add(1, 2);
    addOwned(counter, std::make_unique<int>(5));
    addByValue(counter, std::make_unique<int>(3));
    // 1 from inc, 1 + 2 from add, then 5 and 3 from the owned values make 12.
    EXPECT_EQ(counter, 12);

    alive.reset();
    inc();
    add(1, 2);
    addOwned(counter, std::make_unique<int>(5));
    EXPECT_EQ(counter, 12);
}

TYPED_TEST(AliveCallbackTest, WrappedEmptyFunctionIsNotCalledOnceTheOwnerIsGone)
{
    auto alive = std::make_unique<TypeParam>();
    const auto wrapper = (*alive)->Make(boost::function<void(int)>());
    alive.reset();
    // Calling an empty boost::function throws, so a quiet return shows that the owner is checked
    // before the function is touched. The death test below covers the same call with a living
    // owner.
    wrapper(1);
}

TEST(AliveCallback, ThreadSafeDestructionWaitsForARunningCall)
{
    auto alive = std::make_unique<Safe>();
    Gate entered;
    Gate release;
    std::atomic<int> calls{0};
    std::atomic<bool> finished{false};
    const auto wrapper = (*alive)->Make(boost::function<void()>([&] {
        ++calls;
        entered.Open();
        release.Wait();
        finished = true;
    }));
    std::thread caller([&] { wrapper(); });
    // Without this wait the destroyer could get in first, and the wrapper would then do nothing
    // and leave calls at 0.
    entered.Wait();
    // The call holds the lock from here on, so the destructor waits for it.
    bool finishedWhenDestroyed = false;
    std::thread destroyer([&] {
        alive.reset();
        // Read right after the destructor returns. The callback sets finished as its last step, so
        // true here means that the destructor did not overtake it.
        finishedWhenDestroyed = finished;
    });
    // Has to come before the joins: the caller sits in release.Wait and the destroyer waits for
    // the caller, so joining first would hang.
    release.Open();
    caller.join();
    destroyer.join();
    EXPECT_TRUE(finishedWhenDestroyed);
    // The owner is gone, so this call must not reach the callback; it would otherwise block no one
    // but raise calls to 2.
    wrapper();
    EXPECT_EQ(calls, 1);
}

TEST(AliveCallback, ThreadSafeWrappersMayBeCalledFromAnyThread)
{
    Safe alive;
    // Atomic, so the total of 4 threads times 100 calls does not depend on the wrapper running the
    // calls one at a time.
    std::atomic<int> counter{0};
    const auto wrapper = alive->Make(boost::function<void(int)>([&](int n) { counter += n; }));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
    {
        threads.emplace_back([&] {
            for (int j = 0; j < 100; ++j)
            {
                wrapper(1);
            }
        });
    }
    for (auto& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(counter, 400);
}

TEST(FuncHost, FunctionsReturnResultsWhileConnectedAndEmptyAfterwards)
{
    using Host = Utils::FuncHostT<Platform::Mutex>;
    auto host = std::make_unique<Host>();
    // DoMake is given a bare lambda here and a boost::function next; both forms must work.
    const auto fetch = host->DoMake<false>([](int n) { return boost::optional<int>(n * 2); });
    const auto count = host->DoMake<false>(boost::function<int()>([] { return 7; }));
    EXPECT_EQ(fetch(4), boost::optional<int>(8));
    EXPECT_EQ(count(), 7);
    host->DisconnectHost();
    // A disconnected function returns a default-made result without calling through: none for the
    // optional, 0 instead of 7 for the int.
    EXPECT_EQ(fetch(4), boost::none);
    EXPECT_EQ(count(), 0);

    auto other = std::make_unique<Host>();
    const auto held = other->DoMake<false>([] { return boost::optional<int>(1); });
    // Destroying the host without DisconnectHost must cut its functions off in the same way.
    other.reset();
    EXPECT_EQ(held(), boost::none);
}

TEST(AliveCallbackDeath, MisuseIsFatal)
{
    // Matches the failed condition together with its surrounding markers, so the whole condition
    // has to be equal. A bare search for "f" would be met by almost any output.
    const auto fatal = [](const std::string& text) { return testing::HasSubstr(">>>\n" + text + "\n<<<\n"); };
    TestSupport::ExpectDeaths({
        {"thread-unsafe wrapper called on another thread",
         [] {
             Unsafe alive;
             const auto wrapper = alive->Make(boost::function<void()>([] {}));
             std::thread([&] { wrapper(); }).join();
         },
         SIGTERM, fatal("Current()")},
        {"thread-unsafe owner destroyed on another thread",
         [] {
             auto alive = std::make_unique<Unsafe>();
             std::thread([&] { alive.reset(); }).join();
         },
         SIGTERM, fatal("Current()")},
        {"last thread-unsafe wrapper dropped on another thread",
         [] {
             auto alive = std::make_unique<Unsafe>();
             auto wrapper = (*alive)->Make(boost::function<void()>([] {}));
             // The owner goes on its own thread, which is allowed, and leaves the wrapper as the
             // last holder. The death must then come from clear() on the other thread.
             alive.reset();
             std::thread([moved = std::move(wrapper)]() mutable { moved.clear(); }).join();
         },
         SIGTERM, fatal("Current()")},
        {"wrapped empty function called while alive",
         [] {
             Safe alive;
             // The owner lives, so the call goes through to the empty function and its exception
             // ends the process.
             alive->Make(boost::function<void(int)>())(1);
         },
         SIGTERM, testing::HasSubstr("boost::bad_function_call")},
        {"host function from an empty callable",
         [] {
             Utils::FuncHostT<Platform::Mutex> host;
             // The result is never called: making a function from an empty callable is already
             // fatal.
             host.DoMake<false>(boost::function<int()>());
         },
         SIGTERM, fatal("f")},
    });
}
