#include "SessTranspLayer/StlConnection.h"

#include "SessTranspLayer/StlLoopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using StlTest::Param;
    using StlTest::StlLoopbackEnd;
    using StlTest::StlRecorder;

    // On a relaxed message thread a connection may be destroyed from another
    // thread (only the clean-up is handed to its own). It then still reports
    // the packets it leaves unsent, as on its own thread.
    TEST(StlRelaxedThreadTests, DestroyedFromAnotherThreadItReportsWhatItLeavesUnsent)
    {
        LogTest::CapturedRoot capture;
        iCore::MsgThread thread("StlRelaxed", Platform::Thread::NormalPriority, true, iCore::MsgThreadRelaxed);
        const auto run = [&](const std::function<void()>& fn) { iCore::MsgThreadFnBlocked(thread, fn); };
        std::unique_ptr<ZevLogV2::Log> log;
        std::unique_ptr<StlLoopbackEnd> end;
        StlRecorder owner;
        std::unique_ptr<SessTranspLayer::StlConnection> client;
        run([&] {
            log = std::make_unique<ZevLogV2::Log>(capture.root.RootNode(), "StlRelaxed", false,
                                                  ZevLogV2::ChildrenDetach::Forbid);
            end = std::make_unique<StlLoopbackEnd>(true);
            end->room = 0;
            client = std::make_unique<SessTranspLayer::StlConnection>(Param(true), *log, owner, *end);
        });
        // The client's connect request, posted at its making, has found no room.
        run([] {});

        client.reset();

        std::vector<std::string> lines;
        run([&] {
            lines = capture.Lines();
            end.reset();
            log.reset();
        });
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("StlClient|Warning|Unsent packets dropped: 1, ") != std::string::npos;
        })) << ::testing::PrintToString(lines);
    }
}
