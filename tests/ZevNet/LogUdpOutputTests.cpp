// The UDP log output: each record as datagrams of at most 512 bytes of text
// plus "[...]" on all but the last, in the order written, to a receiver the
// test runs, the last ones included when the output is destroyed (by
// whichever thread); its description and switch, which also drops what it
// holds when switched off; bad addresses and socket errors
// and a bind refused for want of descriptors block it for good with one
// logged error; and the "udp" direction made
// from a config.ini once the output is registered.

#include "ZevNet/LogUdpOutput.h"

#include "HeldThread.h"
#include "NetOwner.h"
#include "UdpLogReceiver.h"

#include "Support/DeathTestFolder.h"
#include "Support/NoDescriptorsLeft.h"
#include "Support/OwnProcess.h"
#include "Support/WaitUntil.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"
#include "ZevNet/NetThread.h"

#include <boost/make_shared.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

namespace
{
    using Receiver = NetTest::UdpLogReceiver;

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

    // The records of a component's very end: every record handed over has
    // left, in order, when the device's destruction returns, whether the
    // thread that made the device destroys it or another one does (a log
    // set-up let go on a host's thread that did not make it).
    TEST_F(LogUdpOutputTest, EveryRecordHandedOverLeavesBeforeTheDestructionReturns)
    {
        constexpr int records = 100;
        for (const bool otherThread : {false, true})
        {
            SCOPED_TRACE(otherThread ? "destroyed on another thread" : "destroyed by its maker");
            Receiver receiver;
            auto output = std::make_unique<ZevLogV2::LogUdpOutput>(receiver.Address());
            for (int i = 0; i < records; ++i) output->Write(L"record " + std::to_wstring(i));
            if (otherThread) std::thread([&output] { output.reset(); }).join();
            else output.reset();
            ZevNet::NetThread::ManualShutdown(true);
            for (int i = 0; i < records; ++i)
            {
                ASSERT_EQ(receiver.Next(), "record " + std::to_string(i));
            }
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

    // The switch is read when a text is about to be sent: switched off, the
    // output drops the texts it holds, handed over while it was on, and the
    // texts it is given afterwards. Its thread is held while the first ones
    // are handed over, so that it sends nothing before the switch.
    TEST_F(LogUdpOutputTest, SwitchedOffItDropsWhatItHoldsAndWhatItIsGiven)
    {
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
            Receiver receiver;
            auto output = std::make_unique<ZevLogV2::LogUdpOutput>(receiver.Address());
            output->Write(L"before");
            checks.ExpectEq(receiver.Next(), "before", "sent while on");
            {
                const NetTest::HeldThread held("log-udp-sock/");
                checks.Expect(held.Held(), "the output's thread is held");
                output->Write(L"handed over");
                checks.Expect(output->SetEnabled(false), "the switch was on");
            }
            output->Write(L"given");
            // The destruction returns once the texts handed over are dealt with.
            output.reset();
            ZevLogV2::LogUdpOutput(receiver.Address()).Write(L"end");
            checks.ExpectEq(receiver.Until("end"), std::vector<std::string>(), "sent while off");
        });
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
        for (const std::string address :
             {"loghost", ":5140", "loghost:", "loghost:99999", "loghost:-1", "a://b://c:5140", "://:5140"})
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

    // The socket is IPv4 only: an IPv6 receiver blocks the output at the
    // first record, with one error.
    TEST_F(LogUdpOutputTest, AnIpv6ReceiverBlocksTheOutput)
    {
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
            const auto errors = CaptureErrors();
            Receiver receiver("::1");
            ZevLogV2::LogUdpOutput output(receiver.Address());
            output.Write(L"over IPv6");
            checks.Expect(TestSupport::WaitUntil([&] { return errors->Lines().size() == 1; }), "error logged");
            checks.ExpectEq(output.Info(), Utils::Utf8ToWstring(receiver.Address()) + L" enabled blocked", "Info");
            output.Write(L"again");
            checks.ExpectEq(errors->Lines().size(), std::size_t(1), "error records");
        });
    }

    TEST_F(LogUdpOutputTest, FailedBindBlocksWithOneError)
    {
        if (TestSupport::c_sanitizerNeedsDescriptors) GTEST_SKIP() << "the sanitizer's own checks need descriptors";
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
            const auto errors = CaptureErrors();
            const ZevNet::RunBlocked running;  // NetThread's own descriptors first
            std::unique_ptr<ZevLogV2::LogUdpOutput> output;
            {
                const TestSupport::NoDescriptorsLeft exhausted;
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
            auto info = NetTest::SetupUdpLogging(folder.File("udp"), receiver.Address());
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
