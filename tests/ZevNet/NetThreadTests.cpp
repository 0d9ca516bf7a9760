// The network thread: one thread for the process, started by the first
// user, shared by concurrent first users, shut down and (when allowed)
// started afresh, or spared while anything holds it; blocking calls run after the work queued before them and
// are fatal on the thread itself; I/O-side objects are created and deleted
// on it; wrapped completions fall silent when their generation ends and are
// fatal off its thread; an exception escaping a handler ends the process
// with its type and text.

#include "ZevNet/AliveCallbackExt.h"
#include "ZevNet/NetThread.h"

#include "Platform/PlatformThread.h"
#include "Support/DeathTest.h"
#include "Support/Journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <stdexcept>
#include <thread>
#include <typeinfo>

namespace
{
    // How many times this ran on the current NetThread (a new thread may
    // reuse an old one's id, never its thread-local values).
    int CallsOnThisThread()
    {
        return ZevNet::RunBlocked().Run([] {
            static thread_local int calls = 0;
            return ++calls;
        });
    }

    class NetThreadTest : public testing::Test
    {
    protected:
        void TearDown() override { ZevNet::NetThread::ManualShutdown(true); }
    };

    TEST_F(NetThreadTest, OneThreadUntilShutDownThenAFreshOne)
    {
        EXPECT_THAT(ZevNet::RunBlocked().Run([] { return Platform::Thread::GetCurrentThreadName(); }),
                    testing::StartsWith("NetThread/"));
        EXPECT_EQ(CallsOnThisThread(), 1);
        EXPECT_EQ(CallsOnThisThread(), 2);
        ZevNet::NetThread::ManualShutdown(true);
        // Without a running thread only the flag changes.
        ZevNet::NetThread::ManualShutdown(true);
        EXPECT_EQ(CallsOnThisThread(), 1);
    }

    TEST_F(NetThreadTest, ShutdownIfUnusedSparesAHeldThread)
    {
        EXPECT_TRUE(ZevNet::NetThread::ShutdownIfUnused()) << "none running";
        EXPECT_EQ(CallsOnThisThread(), 1);
        {
            // A socket's or a blocking call's reference, and a copy of it.
            const ZevNet::RunBlocked holder;
            const ZevNet::RunBlocked copy = holder;
            EXPECT_FALSE(ZevNet::NetThread::ShutdownIfUnused());
            EXPECT_EQ(CallsOnThisThread(), 2) << "the same thread serves on";
        }
        EXPECT_TRUE(ZevNet::NetThread::ShutdownIfUnused());
        EXPECT_EQ(CallsOnThisThread(), 1) << "a fresh thread";
    }

    TEST_F(NetThreadTest, ConcurrentFirstUsersShareOneThread)
    {
        std::promise<void> go;
        std::shared_future<void> started = go.get_future().share();
        auto user = [started] {
            started.wait();
            return &ZevNet::NetThread::Instance()->GetIoContext();
        };
        auto first = std::async(std::launch::async, user);
        auto second = std::async(std::launch::async, user);
        go.set_value();
        EXPECT_EQ(first.get(), second.get());
    }

    TEST_F(NetThreadTest, RunBlockedRunsAfterQueuedWorkAndReturnsItsValue)
    {
        ZevNet::RunBlocked blocked;
        TestSupport::Journal journal;
        boost::asio::post(blocked.Thread().GetIoContext(), [&] { journal.Add("posted"); });
        EXPECT_EQ(blocked.Run([&] {
            journal.Add("blocked");
            return 7;
        }),
                  7);
        EXPECT_THAT(journal.Entries(), testing::ElementsAre("posted", "blocked"));
    }

    TEST_F(NetThreadTest, BlockedCreateMakesAndDeletesOnTheThread)
    {
        struct Probe
        {
            explicit Probe(TestSupport::Journal& j) : journal(j) { journal.Add("made " + Where()); }
            ~Probe() { journal.Add("deleted " + Where()); }
            static std::string Where() { return Platform::Thread::GetCurrentThreadName().substr(0, 10); }
            TestSupport::Journal& journal;
        };
        TestSupport::Journal journal;
        {
            ZevNet::BlockedCreate<Probe> holder;
            holder.Reset([&] { return new Probe(journal); });
            holder.Reset([&] { return new Probe(journal); });
        }
        EXPECT_THAT(journal.Entries(), testing::ElementsAre("made NetThread/", "deleted NetThread/",
                                                            "made NetThread/", "deleted NetThread/"));
    }

    TEST_F(NetThreadTest, WrappersOfAnEndedGenerationDoNothing)
    {
        ZevNet::RunBlocked blocked;
        TestSupport::Journal journal;
        std::unique_ptr<ZevNet::AliveCallbackExt> alive;
        blocked.Run([&] { alive = std::make_unique<ZevNet::AliveCallbackExt>(); });
        // Wrapped here, off the thread, as owner sides do.
        const boost::function<void()> before = (*alive)([&] { journal.Add("before"); });
        blocked.Run([&] { alive->ResetCallbacks(); });
        const boost::function<void()> after = (*alive)([&] { journal.Add("after"); });
        blocked.Run([&] {
            before();
            after();
        });
        EXPECT_THAT(journal.Entries(), testing::ElementsAre("after"));
        blocked.Run([&] { alive.reset(); });
        blocked.Run([&] { after(); });
        EXPECT_THAT(journal.Entries(), testing::ElementsAre("after"));
        // Copies outliving their guard may be dropped on any thread.
    }

    TEST(NetThreadDeath, MisuseIsFatal)
    {
        TestSupport::ExpectDeaths({
            {"instance after a final shut-down",
             [] {
                 ZevNet::NetThread::Instance();
                 ZevNet::NetThread::ManualShutdown(false);
                 ZevNet::NetThread::Instance();
             },
             SIGTERM, testing::HasSubstr("Get NetThread instance after destroy")},
            {"instance after a final shut-down and an unused one",
             [] {
                 ZevNet::NetThread::Instance();
                 ZevNet::NetThread::ManualShutdown(false);
                 ZevNet::NetThread::ShutdownIfUnused();
                 ZevNet::NetThread::Instance();
             },
             SIGTERM, testing::HasSubstr("Get NetThread instance after destroy")},
            {"blocking call on the thread itself",
             [] {
                 ZevNet::RunBlocked blocked;
                 blocked.Run([&] { blocked.Run([] {}); });
             },
             SIGTERM, testing::HasSubstr("!m_thread->RunningInThread()")},
            {"factory returning null",
             [] {
                 ZevNet::BlockedCreate<int> holder;
                 holder.Reset([] { return static_cast<int*>(nullptr); });
             },
             SIGTERM, testing::HasSubstr("m_pObj != 0")},
            {"a std::exception escaping a handler",
             [] {
                 const ZevNet::RunBlocked blocked;
                 boost::asio::post(blocked.Thread().GetIoContext(), [] { throw std::runtime_error("boom"); });
                 blocked.Run([] {});
             },
             SIGTERM, testing::HasSubstr(std::string("Type=") + typeid(std::runtime_error).name() + " boom")},
            {"anything else escaping a handler",
             [] {
                 const ZevNet::RunBlocked blocked;
                 boost::asio::post(blocked.Thread().GetIoContext(), [] { throw 7; });
                 blocked.Run([] {});
             },
             SIGTERM, testing::HasSubstr("Unknown exception")},
            {"a wrapper called off the thread of its generation",
             [] {
                 const ZevNet::RunBlocked blocked;
                 std::unique_ptr<ZevNet::AliveCallbackExt> alive;
                 blocked.Run([&] { alive = std::make_unique<ZevNet::AliveCallbackExt>(); });
                 (*alive)([] {})();
             },
             SIGTERM, testing::HasSubstr("Current()")},
            {"shut down while a reference lives",
             [] {
                 const ZevNet::RunBlocked blocked;
                 ZevNet::NetThread::ManualShutdown(true);
             },
             SIGTERM, testing::HasSubstr("~SafeRefServer")},
        });
    }
}
