// What the WebSocket objects write on their log nodes under "R.ZevWebSock".

#include "WsOwner.h"

#include "ZevLogV2/LogCapture.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevWebSock/WorkStats.h"
#include "ZevWebSock/details/WebSockLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

    TEST_F(CapturedLog, SummaryAtTheEnd)
    {
        ZevWebSock::FinalizeThreadApi(true);
        EXPECT_THAT(Lines(), Contains("R.ZevWebSock.Api|Info|dtor: exit success"));
    }
}
