// What the WebSocket objects write on their log nodes under "R.ZevWebSock".

#include "RawClient.h"
#include "ShortTimeout.h"
#include "WsOwner.h"

#include "AsioUtils/IoContextHost.h"
#include "Support/WaitUntil.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/LogCapture.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevWebSock/WorkStats.h"
#include "ZevWebSock/details/DetailStats.h"
#include "ZevWebSock/details/WebSockLog.h"

#include <boost/asio/post.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <utility>

namespace
{
    using testing::Contains;
    using testing::HasSubstr;

    // Every record of the process's log tree, captured.
    class CapturedLog : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ZevLogV2::Instance().ChangeDirections([this](ZevLogV2::LogDirections& dirs) {
                dirs.Clear();
                dirs.Add(LogTest::MakeDirection("capture", m_formatter, m_device));
            });
            ZevWebSock::details::LogNode().SetLevel(ZevLogV2::c_allLevels, true);
        }

        std::vector<std::string> Lines()
        {
            std::vector<std::string> res;
            ZevLogV2::Instance().ChangeDirections([&](ZevLogV2::LogDirections&) {
                for (const std::wstring& l : m_device->lines) res.emplace_back(l.begin(), l.end());
            });
            return res;
        }

        boost::shared_ptr<LogTest::CaptureFormatter> m_formatter = boost::make_shared<LogTest::CaptureFormatter>();
        boost::shared_ptr<LogTest::CaptureDevice> m_device = boost::make_shared<LogTest::CaptureDevice>();
    };

    TEST_F(CapturedLog, ServerAnnouncesWhatItListensOn)
    {
        WsTest::WsOwner owner;
        const int port = owner.StartServer();
        EXPECT_THAT(Lines(), Contains("R.ZevWebSock.SrvImpl|Info|Server options 'Address to listen 'Host: 127.0.0.1 "
                                      "Service:  Port: 0' serverName 'test' has SSL cfg 'false''"));
        EXPECT_THAT(Lines(), Contains("R.ZevWebSock.SrvImpl|Info|Listening the address 127.0.0.1:" +
                                      std::to_string(port) + " ws"));
    }

    // An object's log makes its child when it is made, while the node is
    // active at level 16: numbered names follow the order in which the logs
    // were made, whichever writes first. While the node is not active, a log
    // makes no child until its first record, so its number follows that.
    TEST_F(CapturedLog, LazyLogNodeNames)
    {
        using ZevWebSock::details::WebSockLog;
        // The number of the node "<name>-<n>" that wrote the warning; -1
        // when none did.
        const auto numberOf = [this](const std::string& name, const std::string& text) {
            const std::string prefix = "R.ZevWebSock." + name + "-";
            const std::string suffix = "|Warning|" + text;
            for (const std::string& line : Lines())
            {
                if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + suffix.size() ||
                    line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
                {
                    continue;
                }
                return std::stoi(line.substr(prefix.size(), line.size() - suffix.size() - prefix.size()));
            }
            return -1;
        };

        WebSockLog first("NamesActive", true);
        WebSockLog second("NamesActive", true);
        second(*ZevLogV2::g_warning, "second");
        first(*ZevLogV2::g_warning, "first");
        ASSERT_GE(numberOf("NamesActive", "first"), 0);
        EXPECT_LT(numberOf("NamesActive", "first"), numberOf("NamesActive", "second"));

        ZevWebSock::details::LogNode().SetLevel(0, true);
        WebSockLog made("NamesQuiet", true);
        WebSockLog usedFirst("NamesQuiet", true);
        ZevWebSock::details::LogNode().SetLevel(ZevLogV2::c_allLevels, true);
        usedFirst(*ZevLogV2::g_warning, "used first");
        made(*ZevLogV2::g_warning, "made first");
        ASSERT_GE(numberOf("NamesQuiet", "used first"), 0);
        EXPECT_LT(numberOf("NamesQuiet", "used first"), numberOf("NamesQuiet", "made first"));
    }

    // The owner closes a connection whose reading is parked while the owner
    // takes what went beyond the receive window, and the peer writes more
    // meanwhile. What still waits in the socket when the close's time limit
    // ends the connection is counted on the log, to the byte; whatever the
    // connection reads after that limit is dropped, never handed over, however
    // the owner's next Close, which lets the reading go on, falls against the
    // limit:
    //  - after it, while a write to the peer, which reads nothing, is still
    //    in flight (its failure completes the end): the reading stays ended;
    //  - just before it: the owner returns while a job holds "AsioIo" until
    //    the limit is due, so that its next Close comes first and the limit
    //    runs while the read that Close starts has completed unreported.
    // The owner gets what was sent before its first Close, and nothing else.
    TEST_F(CapturedLog, WhatTheCloseLimitLeavesUnreadIsCounted)
    {
        const std::chrono::seconds limit(3);
        const WsTest::ShortTimeout closeLimit(&ZevWebSock::details::WsTimeouts::m_close, limit);
        AsioUtils::IoContextRef io = AsioUtils::GetIoContextRef();
        const auto textsRead = [] { return ZevWebSock::details::DetStatsInstance().LockPtr()->m_recvText.Count(); };
        const auto frames = [](const std::vector<std::string>& texts) {
            std::string bytes;
            for (const std::string& text : texts) bytes += WsTest::ClientFrame(1, text.size(), text);
            return bytes;
        };
        struct Row
        {
            const char* name;
            bool afterTheLimit;     // the next Close comes after the limit, else just before it
        };
        for (const Row& row : {Row{"the next Close after the limit, a write in flight", true},
                               Row{"the next Close just before the limit", false}})
        {
            SCOPED_TRACE(row.name);
            WsTest::WsOwner owner;
            owner.limits.recvWindow = {2, 1u << 20};
            WsTest::RawClient client(owner.StartServer());
            ASSERT_TRUE(client.Handshake());
            ASSERT_TRUE(owner.WaitFor("connected"));
            ZevWebSock::WebSocket& socket = owner.Accepted(0);
            owner.On([&] {
                socket.PauseRecv(true);
                // 64 MiB fill every buffer on the way: the write stays in flight.
                if (row.afterTheLimit) socket.Send(WsTest::PatternBinary(64u << 20));
            });
            const std::int64_t before = textsRead();
            const std::vector<std::string> sent = {"m0", "m1", "m2"};
            client.Write(frames(sent));
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return client.Unacked() == 0 && textsRead() - before >= 2; }));

            // As the owner closes, the third text goes beyond the window: the
            // reading waits while the owner takes the first two.
            const std::string late = frames({"late0", "late1", "late2"});
            const std::string line = "|Warning|Bytes left unread at the close's time limit, dropped: " +
                                     std::to_string(late.size());
            std::vector<std::string> got;
            bool first = true;
            bool acked = false;
            bool counted = false;
            std::atomic<bool> holding = false;
            bool heldUntilDue = false;
            owner.On([&] {
                socket.Close([&](std::vector<ZevWebSock::WsData> beyond) {
                    for (const ZevWebSock::WsData& message : beyond) got.push_back(WsTest::Bytes(message));
                    if (!std::exchange(first, false)) return;
                    client.Write(late);
                    acked = TestSupport::WaitUntil([&] { return client.Unacked() == 0; });
                    if (row.afterTheLimit)
                    {
                        counted = TestSupport::WaitUntil([&] {
                            const std::vector<std::string> lines = Lines();
                            return std::any_of(lines.begin(), lines.end(),
                                               [&](const std::string& l) { return l.ends_with(line); });
                        });
                        return;
                    }
                    // The limit runs from before this call; "AsioIo" finds it due
                    // only after the job, behind the Close posted meanwhile.
                    const auto due = std::chrono::steady_clock::now() + limit + std::chrono::milliseconds(200);
                    boost::asio::post(io.Context(), [&, due] {
                        holding = true;
                        heldUntilDue =
                            TestSupport::WaitUntil([&] { return std::chrono::steady_clock::now() >= due; });
                    });
                    EXPECT_TRUE(TestSupport::WaitUntil([&] { return holding.load(); }));
                });
                for (const ZevWebSock::WsData& message : socket.TakeUnread()) got.push_back(WsTest::Bytes(message));
            });
            EXPECT_TRUE(acked);
            EXPECT_TRUE(counted || !row.afterTheLimit) << testing::PrintToString(Lines());
            EXPECT_TRUE(heldUntilDue || row.afterTheLimit);
            EXPECT_EQ(got, sent);
        }
    }

    // The summary of a process whose WebSockets exchanged nothing. The
    // statistics are the process's: the traffic of the tests before is
    // cleared first.
    TEST_F(CapturedLog, SummaryAtTheEnd)
    {
        {
            const auto stats = ZevWebSock::details::DetStatsInstance().LockPtr();
            for (Utils::StatisticElementInt* traffic :
                 {&stats->m_sendText, &stats->m_sendBin, &stats->m_recvText, &stats->m_recvBin})
            {
                traffic->Clear();
            }
        }
        ZevWebSock::FinalizeThreadApi(true);
        EXPECT_THAT(Lines(), Contains("R.ZevWebSock.Api|Info|dtor: exit success"));
    }
}
