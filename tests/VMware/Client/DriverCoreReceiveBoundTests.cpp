// The driver's hold on the host and its bound on what it holds of the
// desktop's data, against the fake host, one process per scenario.
//  - Past the wait mark, a host thread waits while the client's thread hands
//    packets on, so a host faster than the client is paced and nothing is
//    dropped; so it does while the session transport has paused receiving
//    and passes on what it was handed, at its own pace; a client that passes
//    nothing on holds the host for the read-nothing limit once, with one
//    warning line.
//  - The client's thread is held up while the host delivers packets, so they
//    all wait as posted messages: up to the bound exactly, every one is
//    handed on in order once the thread runs again; one packet past it, none
//    of them is, the transport hears one overflow after one error line, and
//    the packets that come afterwards are handed on again.

#include "DriverScenario.h"

#include "Support/OwnProcess.h"
#include "Support/WaitUntil.h"
#include "VMware/Client/RecvBacklog.h"
#include "VdiCommon/RoadBounds.h"
#include "VMware/Shared/ChannelApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using DriverTest::Scenario;
    using TestSupport::ChildChecks;
    using TestSupport::RunInOwnProcess;

    void Deliver(Scenario& s, const std::string& text)
    {
        const auto size = static_cast<libVMware::UINT>(text.size());
        s.host.FireChannel(libVMware::CHANNEL_EVENT_DATA_RECEIVED, text.data(), size, size,
                           libVMware::CHANNEL_FLAG_FIRST | libVMware::CHANNEL_FLAG_LAST);
    }

    // Holds the client's thread in one message until released, or until the
    // holder ends.
    class ThreadHold
    {
    public:
        explicit ThreadHold(Scenario& s)
            : m_thread([this, &s] { s.Run([this] { m_entered = true; m_release.wait(); }); })
        {
        }
        ~ThreadHold() { Release(); }
        bool Entered() const
        {
            return TestSupport::WaitUntil([this] { return m_entered.load(); });
        }
        void Release()
        {
            if (!m_thread.joinable()) return;
            m_release.count_down();
            m_thread.join();
        }

    private:
        std::atomic<bool> m_entered{false};
        std::latch m_release{1};
        std::thread m_thread;
    };

    constexpr std::size_t c_waitMark = VdiCommon::RoadBounds::c_recvWait.items;
    const std::string c_stallLine = fmt::format(
        "R.DriverCore|Warning|Received data: the local application has read nothing for {} ms, the host's data is "
        "taken without waiting until it reads again",
        VdiCommon::RoadBounds::c_recvReadNothingLimit.count());

    void ExpectHandedOn(ChildChecks& checks, Scenario& s, std::vector<std::string> expected, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) expected.push_back("data p" + std::to_string(i));
        checks.Expect(s.events.journal.WaitForSize(expected.size()), "every packet handed on");
        checks.ExpectEq(s.events.journal.Entries(), expected, "what the transport heard");
    }

    // A host thread brings more than the bound while the client's thread is
    // held until the host has brought the mark's worth: the host then waits
    // for the client instead of piling packets up, and every packet is
    // handed on in order, without a stall or a reset.
    TEST(DriverCoreReceiveBound, AHostFasterThanTheClientIsPacedAndNothingIsDropped)
    {
        constexpr std::size_t c_count = VdiCommon::RoadBounds::c_recvBacklog.items + c_waitMark;
        RunInOwnProcess([&](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.StartConnected(), "started and connected");
            const std::vector<std::string> before = s.events.journal.Entries();
            std::atomic<std::size_t> brought{0};
            ThreadHold hold(s);
            checks.Expect(hold.Entered(), "the client's thread is held");
            std::thread host([&] {
                for (std::size_t i = 0; i < c_count; ++i, ++brought) Deliver(s, "p" + std::to_string(i));
            });
            checks.Expect(TestSupport::WaitUntil([&] { return brought.load() >= c_waitMark; }),
                          "the mark's worth brought");
            hold.Release();
            host.join();
            ExpectHandedOn(checks, s, before, c_count);
            checks.ExpectEq(s.log.Count(c_stallLine), 0u, "stall lines");
        });
    }

    // The session transport has paused receiving and passes on what it was
    // handed (RecvPassedOn) only after the host has brought the mark's worth,
    // then as it comes: the host waits at the mark, then is paced by what is
    // passed on, and brings the bound's worth and more without a stall or a
    // reset. (Counting only what leaves the driver, a paused transport's
    // packets stayed held until the pause ended: the host gave up waiting
    // and the bound reset the session.)
    TEST(DriverCoreReceiveBound, APausedReceiverThatPassesDataOnPacesTheHostWithoutLoss)
    {
        constexpr std::size_t c_count = VdiCommon::RoadBounds::c_recvBacklog.items + c_waitMark;
        RunInOwnProcess([&](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.StartConnected(), "started and connected");
            const std::vector<std::string> before = s.events.journal.Entries();
            s.Run([&] { s.transport->PauseRecv(true); });
            std::atomic<std::size_t> brought{0};
            std::thread host([&] {
                for (std::size_t i = 0; i < c_count; ++i, ++brought) Deliver(s, "p" + std::to_string(i));
            });
            checks.Expect(s.events.journal.WaitForSize(before.size() + c_waitMark), "the mark's worth handed on");
            // Held, but for a packet now and then.
            checks.Expect(brought.load() < c_waitMark + 16, "the host is held at the mark");
            for (std::size_t passed = 0; passed < c_count;)
            {
                if (!s.events.journal.WaitForSize(before.size() + passed + 1)) break;
                const std::size_t handed = s.events.journal.Size() - before.size();
                s.Run([&] { s.transport->RecvPassedOn(handed - passed); });
                passed = handed;
            }
            host.join();
            ExpectHandedOn(checks, s, before, c_count);
            checks.ExpectEq(s.log.Count(c_stallLine), 0u, "stall lines");
        });
    }

    // The client's thread hands nothing on after a first packet: past the
    // mark, the host is held (but for a packet now and then) until the
    // read-nothing limit has passed since that first one, with one warning
    // line; it then goes on without waiting, and everything is handed on
    // once the thread runs.
    TEST(DriverCoreReceiveBound, AClientThatHandsNothingOnHoldsTheHostOnceForTheReadNothingLimit)
    {
        using Clock = std::chrono::steady_clock;
        constexpr std::size_t c_past = 100;
        RunInOwnProcess([&](ChildChecks& checks) {
            Scenario s;
            checks.Expect(s.StartConnected(), "started and connected");
            std::vector<std::string> before = s.events.journal.Entries();
            const Clock::time_point start = Clock::now();
            Deliver(s, "first");
            before.push_back("data first");
            checks.Expect(s.events.journal.WaitForSize(before.size()), "the first packet handed on");
            {
                ThreadHold hold(s);
                checks.Expect(hold.Entered(), "the client's thread is held");
                for (std::size_t i = 0; i < c_waitMark + c_past; ++i) Deliver(s, "p" + std::to_string(i));
                checks.Expect(Clock::now() - start >= VdiCommon::RoadBounds::c_recvReadNothingLimit,
                              "the host was held for the read-nothing limit");
                checks.ExpectEq(s.log.Count(c_stallLine), 1u, "stall lines");
            }
            ExpectHandedOn(checks, s, before, c_waitMark + c_past);
        });
    }

    TEST(DriverCoreReceiveBound, PacketsUpToTheBoundAreHandedOnAndOnePastItResetsTheSession)
    {
        constexpr std::size_t c_bound = VdiCommon::RoadBounds::c_recvBacklog.items;
        struct Case
        {
            const char* name;
            std::size_t past;  // packets beyond the bound
        };
        for (const Case& c : {Case{"at the bound", 0}, Case{"one past it, two more behind", 3}})
        {
            SCOPED_TRACE(c.name);
            RunInOwnProcess([&](ChildChecks& checks) {
                Scenario s;
                checks.Expect(s.StartConnected(), "started and connected");
                std::vector<std::string> expected = s.events.journal.Entries();
                {
                    ThreadHold hold(s);
                    checks.Expect(hold.Entered(), "the client's thread is held");
                    for (std::size_t i = 0; i < c_bound + c.past; ++i) Deliver(s, "p" + std::to_string(i));
                }
                if (c.past == 0)
                {
                    for (std::size_t i = 0; i < c_bound; ++i) expected.push_back("data p" + std::to_string(i));
                }
                else
                {
                    expected.push_back("overflow");
                }
                // What comes after the reset is handed on again.
                checks.Expect(s.events.journal.WaitForSize(expected.size()), "everything held reported");
                Deliver(s, "after");
                expected.push_back("data after");
                checks.Expect(s.events.journal.WaitForSize(expected.size()), "the packet after it reported");
                checks.ExpectEq(s.events.journal.Entries(), expected, "what the transport heard");

                const std::size_t dropped = c.past == 0 ? 0 : c_bound + c.past;
                std::size_t droppedBytes = 0;
                for (std::size_t i = 0; i < dropped; ++i) droppedBytes += 1 + std::to_string(i).size();
                // How long the application read nothing varies with the machine.
                const std::string head = fmt::format(
                    "R.Client.LowLevelTransport|Error|Received data beyond the bound of {} packets or {} bytes "
                    "held, the local application read nothing for ",
                    c_bound, VdiCommon::RoadBounds::c_recvBacklog.bytes);
                const std::string tail =
                    fmt::format(" ms: {} packets ({} bytes) dropped, the session is reset", dropped, droppedBytes);
                const auto lines = s.log.Lines();
                const auto resets = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                    return l.find("Received data beyond the bound") != std::string::npos;
                });
                const auto exact = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                    return l.rfind(head, 0) == 0 && l.size() > head.size() + tail.size() &&
                           l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
                });
                checks.ExpectEq(std::size_t(resets), c.past == 0 ? 0u : 1u, "reset lines");
                if (c.past != 0) checks.ExpectEq(std::size_t(exact), 1u, "the reset line");
                checks.ExpectEq(s.events.offThread.load(), 0, "events off the client's thread");
            });
        }
    }
}
