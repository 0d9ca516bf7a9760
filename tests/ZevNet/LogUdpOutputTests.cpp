// The UDP log output: each record as datagrams of at most 512 bytes of text
// plus "[...]" on all but the last, in the order written, to a receiver the
// test runs; its description and switch; bad addresses and socket errors
// and a bind refused for want of descriptors block it for good with one
// logged error; and the "udp" direction made
// from a config.ini once the output is registered.

#include "ZevNet/LogUdpOutput.h"

#include "NetOwner.h"

#include "AppUtils/AppConfig.h"
#include "AppUtils/AppLogSetup.h"
#include "Support/DeathTestFolder.h"
#include "Support/OwnProcess.h"
#include "Support/WaitUntil.h"
#include "Utils/StringUtils.h"
#include "ZandorAppSetup/AppSetup.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"
#include "ZevNet/NetThread.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdlib>
#include <mutex>

namespace
{
    // A plain UDP socket on 127.0.0.1 whose receives give up after the
    // tests' wait limit.
    class Receiver
    {
    public:
        Receiver() : m_socket(m_context, {boost::asio::ip::make_address("127.0.0.1"), 0})
        {
            const timeval limit{TestSupport::kWaitLimit.count() / 1000, 0};
            setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        }

        std::string Address() const { return "127.0.0.1:" + std::to_string(m_socket.local_endpoint().port()); }

        // The next datagram; "<none>" after the limit.
        std::string Next()
        {
            // The system's call: the library's own would wait on past the limit.
            std::string buffer(2048, '\0');
            const ssize_t size = ::recv(m_socket.native_handle(), buffer.data(), buffer.size(), 0);
            return size < 0 ? "<none>" : buffer.substr(0, std::size_t(size));
        }

        // The datagrams up to the one that is exactly `last` (not included).
        std::vector<std::string> Until(const std::string& last)
        {
            std::vector<std::string> received;
            for (std::string d = Next(); d != last && d != "<none>"; d = Next()) received.push_back(d);
            return received;
        }

    private:
        boost::asio::io_context m_context;
        boost::asio::ip::udp::socket m_socket;
    };

    class LogUdpOutputTest : public testing::Test
    {
    protected:
        void TearDown() override { ZevNet::NetThread::ManualShutdown(true); }
    };

    TEST_F(LogUdpOutputTest, RecordsLeaveInChunksOfAtMost517Bytes)
    {
        struct Case
        {
            std::string text;
            std::vector<std::string> datagrams;
        };
        const std::string a512(512, 'a');
        const std::string e = "\xc3\xa9";  // one character, two bytes
        const std::vector<Case> cases = {
            {"", {}},
            {"x", {"x"}},
            {a512, {a512}},
            {a512 + "b", {a512 + "[...]", "b"}},
            {a512 + a512 + std::string(76, 'c'), {a512 + "[...]", a512 + "[...]", std::string(76, 'c')}},
            // Cut at the byte: the character is split between two datagrams.
            {std::string(511, 'a') + e, {std::string(511, 'a') + e.substr(0, 1) + "[...]", e.substr(1)}},
        };
        Receiver receiver;
        ZevLogV2::LogUdpOutput output(receiver.Address());
        for (const Case& c : cases)
        {
            output.Write(Utils::Utf8ToWstring(c.text));
            output.Write(L"end");
            EXPECT_EQ(receiver.Until("end"), c.datagrams) << c.text.size() << " bytes";
        }
    }

    TEST_F(LogUdpOutputTest, DescribesItselfAndSwitches)
    {
        Receiver receiver;
        ZevLogV2::LogUdpOutput output(receiver.Address());
        EXPECT_EQ(output.Info(), Utils::Utf8ToWstring(receiver.Address()) + L" enabled ok");
        EXPECT_TRUE(output.SetEnabled(false));
        EXPECT_EQ(output.Info(), Utils::Utf8ToWstring(receiver.Address()) + L" disabled ok");
        EXPECT_FALSE(output.SetEnabled(true));
        output.Write(L"sent");
        EXPECT_EQ(receiver.Next(), "sent");
    }

    // The "UDP device error" records of the process's root.
    class ErrorRecords : public ZevLogV2::IFormatter, public ZevLogV2::IOutputDevice
    {
    public:
        std::wstring Format(const ZevLogV2::LogRecord& record) const override { return record.m_text; }
        std::wstring Header() const override { return std::wstring(); }
        std::wstring Footer() const override { return std::wstring(); }
        void Write(const std::wstring& text) override
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (text.rfind(L"UDP device error '", 0) == 0) m_lines.push_back(text);
        }
        std::vector<std::wstring> Lines() const
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            return m_lines;
        }

    private:
        mutable std::mutex m_mutex;
        std::vector<std::wstring> m_lines;
    };

    boost::shared_ptr<ErrorRecords> CaptureErrors()
    {
        auto capture = boost::make_shared<ErrorRecords>();
        ZevLogV2::Instance().ChangeDirections([&](ZevLogV2::LogDirections& dirs) {
            dirs.Add(ZevLogV2::LogDirections::Direction{"errors", capture, capture});
        });
        return capture;
    }

    TEST_F(LogUdpOutputTest, BadAddressesBlockTheOutputWithOneError)
    {
        for (const std::string address : {"loghost", ":5140", "loghost:", "loghost:99999", "loghost:-1"})
        {
            SCOPED_TRACE(address);
            TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
                const auto errors = CaptureErrors();
                ZevLogV2::LogUdpOutput output(address);
                output.Write(L"dropped");
                checks.Expect(output.Info() == Utils::Utf8ToWstring(address) + L" enabled blocked", "blocked");
                checks.ExpectEq(errors->Lines().size(), std::size_t(1), "error records");
            });
        }
    }

    TEST_F(LogUdpOutputTest, SocketErrorBlocksForGood)
    {
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
            const auto errors = CaptureErrors();
            ZevLogV2::LogUdpOutput output("no-such-host.invalid:5140");
            output.Write(L"first");
            checks.Expect(TestSupport::WaitUntil([&] { return errors->Lines().size() == 1; }), "error logged");
            checks.Expect(output.Info() == L"no-such-host.invalid:5140 enabled blocked", "blocked");
            output.SetEnabled(true);
            output.Write(L"second");
            output.Write(L"third");
            checks.ExpectEq(errors->Lines().size(), std::size_t(1), "error records");
        });
    }

    TEST_F(LogUdpOutputTest, FailedBindBlocksWithOneError)
    {
        if (NetTest::c_sanitizerNeedsDescriptors) GTEST_SKIP() << "the sanitizer's own checks need descriptors";
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
            const auto errors = CaptureErrors();
            const ZevNet::RunBlocked running;  // NetThread's own descriptors first
            std::unique_ptr<ZevLogV2::LogUdpOutput> output;
            {
                const NetTest::NoDescriptorsLeft exhausted;
                output = std::make_unique<ZevLogV2::LogUdpOutput>("127.0.0.1:5140");
            }
            output->Write(L"dropped");
            checks.Expect(output->Info() == L"127.0.0.1:5140 enabled blocked", "blocked");
            checks.ExpectEq(errors->Lines().size(), std::size_t(1), "error records");
        });
    }

    TEST_F(LogUdpOutputTest, UdpDirectionFromConfiguration)
    {
        const TestSupport::DeathTestFolder folder;
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
            Receiver receiver;
            const std::string dir = folder.File("udp");
            boost::filesystem::create_directories(dir);
            Utils::StringToFile(dir + "/config.ini", "LogToUdp = " + receiver.Address() + "\nLogToFile = \"\"\n");
            setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
            ZandorAppSetup::AppSetupInstanceSet(ZandorAppSetup::AppSetupParams(
                Utils::Utf8ToWstring(dir + "/config.ini"), L"", L"", AppUtils::ZandorAppMode::VdiModuleOrvane,
                ZandorAppSetup::VdiMode::VMware,
                dir));
            ZevLogV2::RegisterLogUdpOutput();
            auto info = AppUtils::SetupLogFromConfig(AppUtils::AppConfigInstance(),
                                                     ZandorAppSetup::AppSetupInstance().Paths(), false);
            checks.Expect(bool(info->m_udpShutdown), "udp holder");
            ZevLogV2::RootNode().Add(*ZevLogV2::g_logError, "to the receiver");
            bool found = false;
            while (!found)
            {
                const std::string d = receiver.Next();
                if (d == "<none>") break;
                checks.Expect(d.size() <= 517, "datagram size");
                found = d.find("to the receiver") != std::string::npos;
            }
            checks.Expect(found, "the record reached the receiver");
            info.reset();
            checks.Expect(ZevLogV2::Instance().DirectionsInfo().find(L"id 'udp'") == std::wstring::npos,
                          "removed with the holder");
        });
    }
}
