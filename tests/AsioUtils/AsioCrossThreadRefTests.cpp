// Cross-thread references whose owner lives on the thread that runs an I/O
// context: calls run there while the host lives and do nothing once it is
// gone; an empty posted function is fatal.

#include "AsioUtils/AsioCrossThreadRef.h"
#include "Utils/CrossThreadRef.h"

#include "Platform/PlatformThread.h"
#include "Support/DeathTest.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <optional>
#include <thread>

using testing::ElementsAre;

namespace
{
    using Host = Utils::CtRefImpl::CrossThreadRefHostEx<true>;
    using Ref = Utils::CtRefImpl::CrossThreadRef<boost::function<void(int)>>;

    // An I/O context run by a thread of its own for the fixture's life.
    class IoThread : public testing::Test
    {
    protected:
        IoThread() : m_work(boost::asio::make_work_guard(io)), m_thread([this] { io.run(); }) {}
        ~IoThread() override
        {
            m_work.reset();
            m_thread.join();
        }

        // Runs fn on the I/O thread and waits for it.
        void RunOnIo(const std::function<void()>& fn)
        {
            std::promise<void> done;
            boost::asio::post(io, [&] {
                fn();
                done.set_value();
            });
            done.get_future().wait();
        }

        boost::asio::io_context io;

    private:
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
        std::thread m_thread;
    };
}

TEST_F(IoThread, CallsRunOnTheIoThreadOnlyWhileTheHostLives)
{
    std::optional<Host> host;
    std::vector<int> got;
    std::thread::id ioThread;
    std::optional<Ref> ref;
    RunOnIo([&] {
        ioThread = std::this_thread::get_id();
        host.emplace(io);
        ref.emplace(host->MakeRef([&](int n) {
            EXPECT_EQ(std::this_thread::get_id(), ioThread);
            got.push_back(n);
        }));
    });
    EXPECT_TRUE(ref->AsyncCall(1));
    EXPECT_TRUE(ref->AsyncCall(2));
    RunOnIo([] {});
    EXPECT_THAT(got, ElementsAre(1, 2));

    RunOnIo([&] {
        // Queued behind this handler; the host goes before they run.
        EXPECT_TRUE(ref->AsyncCall(3));
        host.reset();
    });
    EXPECT_FALSE(ref->AsyncCall(4));
    RunOnIo([] {});
    EXPECT_THAT(got, ElementsAre(1, 2));
    ref.reset();
}

TEST(AsioCrossThreadRefDeath, EmptyFunctionIsFatal)
{
    TestSupport::ExpectDeath(
        [] {
            boost::asio::io_context io;
            const Utils::CtRefImpl::PutMsgFn post = Utils::CrossThreadSpecStream() << io;
            post(boost::function<void()>());
        },
        SIGTERM, testing::HasSubstr(">>>\nfn\n<<<\n"));
}
