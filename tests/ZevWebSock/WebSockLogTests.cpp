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
#include <optional>
#include <thread>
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

    // What the close's time limit leaves unread, and what the connection read
    // and never handed over, each counted by a line of its own.
    const char* const c_unreadLine = "Bytes left unread at the close's time limit, dropped: ";
    const char* const c_droppedLine = "Messages read and never handed to the owner, dropped: ";

    // What the captured lines from `first` on that carry `text` and a figure
    // count together.
    std::size_t Counted(const std::vector<std::string>& lines, std::size_t first, const std::string& text)
    {
        const std::string warning = "|Warning|" + text;
        std::size_t sum = 0;
        for (std::size_t i = first; i < lines.size(); ++i)
        {
            const std::size_t at = lines[i].find(warning);
            if (at != std::string::npos) sum += std::stoul(lines[i].substr(at + warning.size()));
        }
        return sum;
    }

    // The warnings among the captured lines from `first` on, for a failure's message.
    std::string Warnings(const std::vector<std::string>& lines, std::size_t first)
    {
        std::vector<std::string> warnings;
        for (std::size_t i = first; i < lines.size(); ++i)
        {
            if (lines[i].find("|Warning|") != std::string::npos) warnings.push_back(lines[i]);
        }
        return testing::PrintToString(warnings);
    }

    std::string Frames(const std::vector<std::string>& texts)
    {
        std::string bytes;
        for (const std::string& text : texts) bytes += WsTest::ClientFrame(1, text.size(), text);
        return bytes;
    }

    // A job that holds "AsioIo" from its start until `due`: what comes
    // meanwhile (calls, data, the time limit) is found at its end, at once.
    class AsioIoHold
    {
    public:
        AsioIoHold(boost::asio::io_context& context, std::chrono::steady_clock::time_point due)
        {
            boost::asio::post(context, [this, due] {
                m_holding = true;
                m_heldUntilDue = TestSupport::WaitUntil([&] { return std::chrono::steady_clock::now() >= due; });
            });
            EXPECT_TRUE(TestSupport::WaitUntil([&] { return m_holding.load(); }));
        }

        bool HeldUntilDue() const { return m_heldUntilDue; }

    private:
        std::atomic<bool> m_holding = false;
        std::atomic<bool> m_heldUntilDue = false;
    };

    // The owner closes a connection whose reading is parked while the owner
    // takes what went beyond the receive window, and the peer writes more
    // meanwhile. What still waits in the socket when the close's time limit
    // ends the connection is counted on the log, to the byte; nothing is read
    // from the socket after that limit, and whatever the connection read is
    // dropped, never handed over, however the owner's next Close, which lets
    // the reading go on, falls against the limit:
    //  - after it, while a write to the peer, which reads nothing, is still
    //    in flight (its failure completes the end): the reading stays ended,
    //    and all the peer wrote meanwhile is left in the socket;
    //  - just before it: the owner returns while a job holds "AsioIo" until
    //    the limit is due, so that its next Close comes first and the limit
    //    runs while the read that Close starts has completed unreported. That
    //    read took all the peer wrote from the socket; its message counts
    //    once, as read and never handed to the owner, and nothing as unread;
    //  - just before it, with a long text under way whose start the stream
    //    took with the texts before: the read that Close starts needs the
    //    socket for the rest, and the limit ends it. The rest counts as
    //    unread, and the text, never read whole, not as a message.
    // The owner gets what was sent before its first Close, and nothing else.
    TEST_F(CapturedLog, WhatTheCloseLimitLeavesUnreadIsCounted)
    {
        const std::chrono::seconds limit(3);
        const WsTest::ShortTimeout closeLimit(&ZevWebSock::details::WsTimeouts::m_close, limit);
        AsioUtils::IoContextRef io = AsioUtils::GetIoContextRef();
        const auto textsRead = [] { return ZevWebSock::details::DetStatsInstance().LockPtr()->m_recvText.Count(); };
        const std::string late = Frames({"late0", "late1", "late2"});
        const std::string longText = Frames({std::string(4096, 'l')});
        const std::size_t longStart = 64;
        struct Row
        {
            const char* name;
            bool afterTheLimit;         // the next Close comes after the limit, else just before it
            std::string ahead;          // written with the first texts
            std::string late;           // written as the owner closes
            std::size_t unreadBytes;    // counted at the limit
            std::size_t readDropped;    // counted as the connection goes
        };
        for (const Row& row :
             {Row{"the next Close after the limit, a write in flight", true, "", late, late.size(), 0},
              Row{"the next Close just before the limit", false, "", late, 0, 1},
              Row{"the next Close just before the limit, a long text under way", false,
                  longText.substr(0, longStart), longText.substr(longStart), longText.size() - longStart, 0}})
        {
            SCOPED_TRACE(row.name);
            const std::size_t firstLine = Lines().size();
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
            client.Write(Frames(sent) + row.ahead);
            ASSERT_TRUE(TestSupport::WaitUntil([&] { return client.Unacked() == 0 && textsRead() - before >= 2; }));

            // As the owner closes, the third text goes beyond the window: the
            // reading waits while the owner takes the first two.
            std::vector<std::string> got;
            bool first = true;
            bool acked = false;
            bool limitRan = false;
            std::optional<AsioIoHold> hold;
            owner.On([&] {
                socket.Close([&](std::vector<ZevWebSock::WsData> beyond) {
                    for (const ZevWebSock::WsData& message : beyond) got.push_back(WsTest::Bytes(message));
                    if (!std::exchange(first, false)) return;
                    client.Write(row.late);
                    acked = TestSupport::WaitUntil([&] { return client.Unacked() == 0; });
                    if (row.afterTheLimit)
                    {
                        limitRan = TestSupport::WaitUntil([&] { return Counted(Lines(), firstLine, c_unreadLine) > 0; });
                        return;
                    }
                    // The limit runs from before this call; "AsioIo" finds it due
                    // only after the job, behind the Close posted meanwhile.
                    hold.emplace(io.Context(), std::chrono::steady_clock::now() + limit + std::chrono::milliseconds(200));
                });
                for (const ZevWebSock::WsData& message : socket.TakeUnread()) got.push_back(WsTest::Bytes(message));
            });
            EXPECT_TRUE(acked);
            EXPECT_TRUE(limitRan || !row.afterTheLimit) << Warnings(Lines(), firstLine);
            EXPECT_TRUE(row.afterTheLimit || (hold && hold->HeldUntilDue()));
            EXPECT_EQ(got, sent);
            // The connection goes: what it read and never handed over is counted.
            owner.On([&] { owner.accepted.clear(); });
            const std::vector<std::string> lines = Lines();
            EXPECT_EQ(Counted(lines, firstLine, c_unreadLine), row.unreadBytes) << Warnings(lines, firstLine);
            EXPECT_EQ(Counted(lines, firstLine, c_droppedLine), row.readDropped) << Warnings(lines, firstLine);
        }
    }

    // The owner closes a connection that reads on as it ends, and the peer's
    // text comes in two frames while a job holds "AsioIo" until the close's
    // time limit is due: the read takes both frames from the socket and
    // delivers the first before the limit runs, and completes the text just
    // after it, from what it took before. The text is counted once, as read
    // and never handed to the owner, and none of its bytes as unread.
    TEST_F(CapturedLog, ATextReadWholeFromWhatCameBeforeTheCloseLimitIsCountedOnce)
    {
        const std::chrono::seconds limit(2);
        const WsTest::ShortTimeout closeLimit(&ZevWebSock::details::WsTimeouts::m_close, limit);
        AsioUtils::IoContextRef io = AsioUtils::GetIoContextRef();
        const std::size_t firstLine = Lines().size();
        WsTest::WsOwner owner;
        WsTest::RawClient client(owner.StartServer());
        ASSERT_TRUE(client.Handshake());
        ASSERT_TRUE(owner.WaitFor("connected"));
        ZevWebSock::WebSocket& socket = owner.Accepted(0);

        // With nothing to write, the connection ends its sending at once and
        // its limit runs from before the peer reads that end.
        std::thread closer([&] { owner.On([&] { socket.Close(); }); });
        EXPECT_EQ(client.Read(1), "") << "this side ended";
        AsioIoHold hold(io.Context(), std::chrono::steady_clock::now() + limit + std::chrono::milliseconds(200));
        std::string firstFrame = WsTest::ClientFrame(1, 5, "part1");
        firstFrame[0] &= 0x7F;      // not the last frame
        client.Write(firstFrame + WsTest::ClientFrame(0, 5, "part2"));
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return client.Unacked() == 0; }));
        closer.join();
        EXPECT_TRUE(hold.HeldUntilDue());

        std::vector<ZevWebSock::WsData> unread;
        owner.On([&] {
            unread = socket.TakeUnread();
            owner.accepted.clear();
        });
        EXPECT_EQ(unread.size(), 0u) << "nothing read after the limit is handed over";
        const std::vector<std::string> lines = Lines();
        EXPECT_EQ(Counted(lines, firstLine, c_unreadLine), 0u) << Warnings(lines, firstLine);
        EXPECT_EQ(Counted(lines, firstLine, c_droppedLine), 1u) << Warnings(lines, firstLine);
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
