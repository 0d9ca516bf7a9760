// Cross-thread references whose owner lives on the thread that runs an I/O
// context: calls run there while the host lives and do nothing once it is
// gone; an empty posted function is fatal.

#include "AsioUtils/AsioCrossThreadRef.h"
#include "Utils/CrossThreadRef.h"

#include "Platform/PlatformThread.h"
#include "Support/DeathTest.h"
#include "Support/IoContextThread.h"

#include <boost/asio/io_context.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using testing::ElementsAre;

namespace
{
    using Host = Utils::CtRefImpl::CrossThreadRefHostEx<true>;
    using Ref = Utils::CtRefImpl::CrossThreadRef<boost::function<void(int)>>;

    // An I/O context run by a thread of its own for the fixture's life.
    class IoThread : public testing::Test
    {
    protected:
        TestSupport::IoContextThread m_ioThread;
    };
}

TEST_F(IoThread, CallsRunOnTheIoThreadOnlyWhileTheHostLives)
{
    std::optional<Host> host;
    std::vector<int> got;
    std::thread::id ioThread;
    std::unique_ptr<Ref> ref;
    m_ioThread.Run([&] {
        ioThread = std::this_thread::get_id();
        host.emplace(m_ioThread.io);
        ref = std::make_unique<Ref>(host->MakeRef([&](int n) {
            EXPECT_EQ(std::this_thread::get_id(), ioThread);
            got.push_back(n);
        }));
    });
    EXPECT_TRUE(ref->AsyncCall(1));
    EXPECT_TRUE(ref->AsyncCall(2));
    m_ioThread.Run([] {});
    EXPECT_THAT(got, ElementsAre(1, 2));

    m_ioThread.Run([&] {
        // Queued behind this handler; the host goes before they run.
        EXPECT_TRUE(ref->AsyncCall(3));
        host.reset();
    });
    EXPECT_FALSE(ref->AsyncCall(4));
    m_ioThread.Run([] {});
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
