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

    TEST_F(CapturedLog, SummaryAtTheEnd)
    {
        ZevWebSock::FinalizeThreadApi(true);
        EXPECT_THAT(Lines(), Contains("R.ZevWebSock.Api|Info|dtor: exit success"));
    }
}
