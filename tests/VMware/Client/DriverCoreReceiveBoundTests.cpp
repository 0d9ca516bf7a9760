// The driver's bound on what it holds of the desktop's data, against the fake
// host, one process per scenario. The client's thread is held up while the
// host delivers packets, so they all wait as posted messages: up to the bound
// exactly, every one is handed on in order once the thread runs again; one
// packet past it, none of them is, the transport hears one overflow after
// one error line, and the packets that come afterwards are handed on again.

#include "DriverScenario.h"

#include "Support/OwnProcess.h"
#include "Support/WaitUntil.h"
#include "VMware/Client/RecvBacklog.h"
#include "VMware/Shared/ChannelApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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

    // Holds the client's thread in one message until the holder ends.
    class ThreadHold
    {
    public:
        explicit ThreadHold(Scenario& s)
            : m_thread([this, &s] { s.Run([this] { m_entered = true; m_release.wait(); }); })
        {
        }
        ~ThreadHold()
        {
            m_release.count_down();
            m_thread.join();
        }
        bool Entered() const
        {
            return TestSupport::WaitUntil([this] { return m_entered.load(); });
        }

    private:
        std::atomic<bool> m_entered{false};
        std::latch m_release{1};
        std::thread m_thread;
    };

    TEST(DriverCoreReceiveBound, PacketsUpToTheBoundAreHandedOnAndOnePastItResetsTheSession)
    {
        constexpr std::size_t c_bound = VMware::Client::c_recvBacklogPackets;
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
                const std::string line = fmt::format(
                    "R.Client.LowLevelTransport|Error|Received data beyond the bound of {} packets or {} bytes "
                    "held: {} packets ({} bytes) dropped, the session is reset",
                    c_bound, VMware::Client::c_recvBacklogBytes, dropped, droppedBytes);
                const auto lines = s.log.Lines();
                const auto resets = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                    return l.find("Received data beyond the bound") != std::string::npos;
                });
                checks.ExpectEq(std::size_t(resets), c.past == 0 ? 0u : 1u, "reset lines");
                if (c.past != 0) checks.ExpectEq(s.log.Count(line), 1u, "the reset line");
                checks.ExpectEq(s.events.offThread.load(), 0, "events off the client's thread");
            });
        }
    }
}
