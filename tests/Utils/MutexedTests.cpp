// Utils::Mutexed and the recursive locks under it (Platform::MutexRecursive,
// the global mutex), and the non-recursive lock with a held marker
// (Utils::ILockable): who holds the lock when, seen from another thread.

#include "Platform/PlatformMutex.h"
#include "Utils/GlobalMutexScope.h"
#include "Utils/ILockable.h"
#include "Utils/Mutexed.h"

#include "Support/DeathTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace std::chrono_literals;

    // Another thread that takes a lock and holds it until the probe goes.
    // Acquired() tells whether it got the lock within a short time: a check of
    // a state, never a way to order the threads.
    class LockProbe
    {
    public:
        LockProbe(std::function<void()> lock, std::function<void()> unlock)
            : m_acquired(m_acquiredPromise.get_future()),
              m_thread([this, lock, unlock, released = m_release.get_future()]() mutable {
                  lock();
                  m_acquiredPromise.set_value();
                  released.wait();
                  unlock();
              })
        {
        }

        ~LockProbe()
        {
            m_release.set_value();
            m_thread.join();
        }

        // False when the lock is still held elsewhere after a short wait.
        bool Acquired(std::chrono::milliseconds within = 100ms)
        {
            return m_acquired.wait_for(within) == std::future_status::ready;
        }

        // Waits without limit: the lock must come free.
        void WaitAcquired() { m_acquired.wait(); }

    private:
        std::promise<void> m_acquiredPromise;
        std::future<void> m_acquired;
        std::promise<void> m_release;
        std::thread m_thread;
    };

    struct RecursiveLock
    {
        const char* name;
        std::function<void()> lock;
        std::function<void()> unlock;
    };
}

TEST(RecursiveLocks, TwoLocksNeedTwoUnlocks)
{
    Platform::MutexRecursive mutex;
    const RecursiveLock locks[] = {
        {"MutexRecursive", [&] { mutex.lock(); }, [&] { mutex.unlock(); }},
        {"global mutex", &Utils::GlobalMutextLock, &Utils::GlobalMutextUnlock},
    };
    for (const RecursiveLock& l : locks)
    {
        SCOPED_TRACE(l.name);
        l.lock();
        l.lock();
        LockProbe other(l.lock, l.unlock);
        l.unlock();
        EXPECT_FALSE(other.Acquired());
        l.unlock();
        other.WaitAcquired();
    }
}

// The global mutex's scoped guard holds it inside its scope, nested too, and
// gives it back however the scope is left, a throw included.
TEST(RecursiveLocks, GlobalMutexScopeReleasesOnEveryExit)
{
    const std::function<void()> lock = &Utils::GlobalMutextLock;
    const std::function<void()> unlock = &Utils::GlobalMutextUnlock;
    {
        auto outer = std::make_unique<Utils::GlobalMutexScope>();
        {
            const Utils::GlobalMutexScope inner;
        }
        LockProbe other(lock, unlock);
        EXPECT_FALSE(other.Acquired()) << "held while the outer scope lasts";
        outer.reset();
        EXPECT_TRUE(other.Acquired(30s)) << "given back with the outer scope";
    }
    EXPECT_THROW(
        {
            const Utils::GlobalMutexScope scope;
            throw std::runtime_error("write failed");
        },
        std::runtime_error);
    LockProbe other(lock, unlock);
    const bool released = other.Acquired(30s);
    if (!released) Utils::GlobalMutextUnlock();  // lets the probe end
    EXPECT_TRUE(released) << "the throw left the mutex locked";
}

TEST(ILockable, HeldLockKeepsOtherThreadsOutUntilUnlocked)
{
    Utils::ILockable lockable;
    const std::function<void()> lock = [&] { lockable.lock(); };
    const std::function<void()> unlock = [&] { lockable.unlock(); };
    lock();
    LockProbe other(lock, unlock);
    EXPECT_FALSE(other.Acquired());
    unlock();
    other.WaitAcquired();
}

// An unlock that no lock matches would free a mutex nobody holds.
TEST(ILockableDeathTest, UnlockOfAFreeLockIsFatal)
{
    const TestSupport::StderrMatcher assertion = TestSupport::ContainsInOrder({">>>\nm_held.Get() != 0\n<<<"});
    TestSupport::ExpectDeaths({
        {"never locked", [] { Utils::ILockable().unlock(); }, SIGTERM, assertion},
        {"unlocked twice",
         [] {
             Utils::ILockable lockable;
             lockable.lock();
             lockable.unlock();
             lockable.unlock();
         },
         SIGTERM, assertion},
    });
}

namespace
{
    using IntValue = Utils::Mutexed<int>;

    // A probe that holds a Ptr to value on its own thread.
    class PtrProbe
    {
    public:
        explicit PtrProbe(const IntValue& value)
            : m_probe([this, value] { m_ptr = std::make_unique<IntValue::Ptr>(value.LockPtr()); }, [this] { m_ptr.reset(); })
        {
        }

        bool Acquired() { return m_probe.Acquired(); }
        void WaitAcquired() { m_probe.WaitAcquired(); }

    private:
        std::unique_ptr<IntValue::Ptr> m_ptr;
        LockProbe m_probe;
    };
}

TEST(Mutexed, NestedPtrOnOneThreadKeepsValueLocked)
{
    IntValue value;
    auto outer = std::make_unique<IntValue::Ptr>(value.LockPtr());
    auto inner = std::make_unique<IntValue::Ptr>(value.LockPtr());
    **inner = 5;
    EXPECT_EQ(**outer, 5);

    PtrProbe other(value);
    EXPECT_FALSE(other.Acquired());
    inner.reset();
    EXPECT_FALSE(other.Acquired());
    outer.reset();
    other.WaitAcquired();
}

TEST(Mutexed, MovedFromPtrDoesNotUnlock)
{
    IntValue value;
    std::unique_ptr<IntValue::Ptr> holder;
    {
        IntValue::Ptr first = value.LockPtr();
        holder = std::make_unique<IntValue::Ptr>(std::move(first));
    }
    PtrProbe other(value);
    EXPECT_FALSE(other.Acquired());
    holder.reset();
    other.WaitAcquired();
}

TEST(Mutexed, CopiesShareOneValue)
{
    IntValue original(1);
    IntValue copy = original;
    IntValue separate(1);

    *copy.LockPtr() = 2;
    EXPECT_EQ(*original.LockPtr(), 2);
    EXPECT_EQ(*separate.LockPtr(), 1);

    // One lock for all copies.
    auto held = std::make_unique<IntValue::Ptr>(original.LockPtr());
    PtrProbe other(copy);
    EXPECT_FALSE(other.Acquired());
    held.reset();
    other.WaitAcquired();
}

TEST(Mutexed, ValueIsMovedInAndDefaultBuilt)
{
    std::vector<std::string> items{"a", "b"};
    Utils::Mutexed<std::vector<std::string>> moved(std::move(items));
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(moved.LockPtr()->size(), 2u);

    Utils::Mutexed<std::set<std::string>> built;
    EXPECT_TRUE(built.LockPtr()->empty());

    Utils::Mutexed<std::unique_ptr<int>> moveOnly(std::make_unique<int>(7));
    EXPECT_EQ(**moveOnly.LockPtr(), 7);
}

TEST(Mutexed, ConcurrentIncrementsAreNotLost)
{
    Utils::Mutexed<unsigned long> counter(0ul);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        // Each thread works on its own copy of the handle.
        threads.emplace_back([counter] {
            for (int i = 0; i < 10000; ++i)
            {
                ++*counter.LockPtr();
            }
        });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(*counter.LockPtr(), 40000ul);
}

TEST(MutexedDeathTest, AccessWithoutBodyIsFatal)
{
    const TestSupport::StderrMatcher assertion = TestSupport::ContainsInOrder({">>>\nm_p != 0\n<<<"});
    TestSupport::ExpectDeaths({
        {"dereference of a moved-from accessor",
         [] {
             IntValue value;
             IntValue::Ptr first = value.LockPtr();
             IntValue::Ptr second(std::move(first));
             *first = 1;
         },
         SIGTERM, assertion},
        {"accessor on a moved-from value",
         [] {
             IntValue value;
             IntValue taken(std::move(value));
             value.LockPtr();
         },
         SIGTERM, assertion},
    });
}
