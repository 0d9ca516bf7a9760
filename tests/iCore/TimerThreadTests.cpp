// The timer thread's message watchdog, on threads made with a maximum
// message time: a thread stuck in one message is reported, naming the
// message; a thread stuck while a message is being deleted is reported
// without reading that message.

#include "iCoreTestKit.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"
#include "iCore/TimerThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace iCoreTest;

namespace
{
    const std::wstring WatchdogText = L"Watchdog for thread!! ";

    // Takes the watchdog's reports instead of letting them end the process;
    // lets every other fatal assert go its way.
    class WatchdogReports : public ESS::ExceptionHook
    {
    public:
        // Unregistered by the base's destructor.
        WatchdogReports() { ESS::RegisterHook(this); }

        void Hook(const ESS::BaseException* e) override
        {
            if (e->Msg().compare(0, WatchdogText.size(), WatchdogText) != 0)
            {
                return;
            }
            journal.Add(Utils::WstringToUtf8(e->Msg()));
            throw iCore::TimerThread::SuppressWatchdogException(L"watchdog report taken", ESS_HERE);
        }

        Journal journal;
    };

    // A message thread whose watchdog allows one millisecond per message.
    std::unique_ptr<iCore::MsgThread> MakeWatchedThread()
    {
        const int previous = iCore::SetMaxMessageTimeMs(1);
        auto thread = MakeThread("Watched");
        iCore::SetMaxMessageTimeMs(previous);
        return thread;
    }

    // Runs until the watchdog has reported its thread.
    class SlowMsg : public iCore::MsgBase
    {
    public:
        SlowMsg(iCore::MsgObjectBase* destination, const Journal& reports)
            : iCore::MsgBase(destination), m_reports(reports)
        {
        }
        void Execute() override { EXPECT_TRUE(m_reports.WaitForSize(1)); }
        iCore::MsgBase* Clone() override { return nullptr; }
        std::string TypeName() override { return "SlowMsg"; }

    private:
        const Journal& m_reports;
    };

    // Runs at once, and its deletion lasts until the watchdog has reported
    // its thread. Its name is gone as soon as the deletion begins: reading
    // it then fails.
    class SlowToDieMsg : public iCore::MsgBase
    {
    public:
        SlowToDieMsg(iCore::MsgObjectBase* destination, const Journal& reports)
            : iCore::MsgBase(destination), m_reports(reports), m_name(std::make_unique<std::string>("SlowToDieMsg"))
        {
        }
        ~SlowToDieMsg() override
        {
            m_name.reset();
            EXPECT_TRUE(m_reports.WaitForSize(1));
        }
        void Execute() override {}
        iCore::MsgBase* Clone() override { return nullptr; }
        std::string TypeName() override { return *m_name; }

    private:
        const Journal& m_reports;
        std::unique_ptr<std::string> m_name;
    };
}

TEST(TimerThreadWatchdog, ReportsAStuckThreadWithTheMessageItRuns)
{
    struct Case
    {
        const char* name;
        std::function<iCore::MsgBase*(iCore::MsgObjectBase*, const Journal&)> make;
        std::string report;
    };
    const Case cases[] = {
        {"stuck in a message: the message is named",
         [](iCore::MsgObjectBase* object, const Journal& reports) { return new SlowMsg(object, reports); },
         "Watchdog for thread!! SlowMsg"},
        {"stuck while a message is deleted: the message is no longer read",
         [](iCore::MsgObjectBase* object, const Journal& reports) { return new SlowToDieMsg(object, reports); },
         "Watchdog for thread!! "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WatchdogReports reports;
        auto thread = MakeWatchedThread();
        auto object = MakeObject(*thread);
        thread->PutMsg(c.make(object.get(), reports.journal));
        ASSERT_TRUE(reports.journal.WaitForSize(1));
        DestroyOn(*thread, object);
        EXPECT_EQ(reports.journal.Entries(), std::vector<std::string>{c.report});
    }
}
