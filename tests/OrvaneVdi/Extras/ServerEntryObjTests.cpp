// The frame of an entry that runs as a process of its own, one process per
// scenario: it logs "~EntryOb()" while the Qt core application still exists
// and lets the application go after that; its logging, a UDP receiver
// included, lasts as long as the frame; a second frame in one process is
// fatal, even after the first one has gone.

#include "OrvaneVdi/Common/ServerEntryObj.h"

#include "ESS/EssExceptionStackTrace.h"
#include "Support/DeathTest.h"
#include "Support/OwnProcess.h"
#include "Utils/StringUtils.h"
#include "Utils/TempFolder.h"
#include "ZevNet/UdpLogReceiver.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

#include <QCoreApplication>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    // Each record's text, and whether a Qt core application existed when it
    // was written.
    class QtAwareDevice : public ZevLogV2::IOutputDevice
    {
    public:
        void Write(const std::wstring& text) override
        {
            lines.push_back({text, QCoreApplication::instance() != nullptr});
        }

        struct Line
        {
            std::wstring text;
            bool withApp;
        };
        std::vector<Line> lines;
    };

    class TextFormatter : public ZevLogV2::IFormatter
    {
    public:
        std::wstring Format(const ZevLogV2::LogRecord& record) const override { return record.m_text; }
        std::wstring Header() const override { return std::wstring(); }
        std::wstring Footer() const override { return std::wstring(); }
    };

    // The frame's files (logs, the abnormal-exit log) go below the folder,
    // and the test binary's own stack-trace controller steps aside: the
    // frame sets up the error handling as a process's first.
    void PrepareProcess(const TestUtils::TempFolder& dir)
    {
        setenv("XDG_DATA_HOME", (dir.Dir() / "data").c_str(), 1);
        ESS::g_pExceptionStackTraceHook = nullptr;
    }
}

TEST(ServerEntryObj, LogsItsEndBeforeTheQtApplicationGoes)
{
    TestUtils::TempFolder dir;
    TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
        PrepareProcess(dir);
        const auto device = boost::make_shared<QtAwareDevice>();
        {
            OrvaneVdi::Common::ServerEntryObj frame(L"config.init");
            checks.Expect(QCoreApplication::instance() != nullptr, "the frame makes the Qt core application");
            ZevLogV2::Instance().ChangeDirections([&](ZevLogV2::LogDirections& dirs) {
                dirs.Add(ZevLogV2::LogDirections::Direction{"qt-aware", boost::make_shared<TextFormatter>(), device});
            });
        }
        checks.Expect(QCoreApplication::instance() == nullptr, "the Qt core application goes with the frame");
        std::size_t ends = 0;
        for (const QtAwareDevice::Line& line : device->lines)
        {
            if (line.text != L"~EntryOb()") continue;
            ++ends;
            checks.Expect(line.withApp, "\"~EntryOb()\" is logged while the Qt core application exists");
        }
        checks.ExpectEq(ends, std::size_t(1), "\"~EntryOb()\" lines");
        checks.Finish();
    });
}

TEST(ServerEntryObj, LogsToTheConfiguredUdpReceiverUntilItsEnd)
{
    TestUtils::TempFolder dir;
    TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
        PrepareProcess(dir);
        NetTest::UdpLogReceiver receiver;
        const auto config = dir.Dir() / "config.init";
        Utils::StringToFile(config.string(), "LogToUdp = " + receiver.Address() + "\nLogToFile = \"\"\n");
        {
            OrvaneVdi::Common::ServerEntryObj frame(Utils::Utf8ToWstring(config.string()));
            ZevLogV2::RootNode().Add(*ZevLogV2::g_warning, "the entry runs");
            checks.Expect(receiver.Find("the entry runs"), "a record of the entry's run over UDP");
        }
        checks.Expect(receiver.Find("~EntryOb()"), "the frame's end over UDP");
        checks.Finish();
    });
}

TEST(ServerEntryObjDeathTest, ASecondFrameIsFatalEvenAfterTheFirstHasGone)
{
    TestUtils::TempFolder dir;
    TestSupport::ExpectDeath(
        [&] {
            PrepareProcess(dir);
            {
                OrvaneVdi::Common::ServerEntryObj first(L"config.init");
            }
            OrvaneVdi::Common::ServerEntryObj second(L"config.init");
        },
        SIGTERM, testing::HasSubstr(">>>\n!g_entryInitDone\n<<<"));
}
