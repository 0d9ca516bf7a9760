// The wait loop: waiter threads report the parent's end or a key press on the
// loop's message thread (logged, called back, breaking the thread when
// asked); an owner's own event takes the same road; destroying the loop
// cuts the delivery and ends the waiters. The parent id and the key poll
// are set through the platform's seams.

#include "UtilsHL/iCoreWaitLoop.h"

#include "Support/DeathTest.h"
#include "Utils/DebugLogFile.h"
#include "Support/Journal.h"
#include "Support/ProcessStartup.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>

using testing::ElementsAre;
using UtilsHL::WaitEventType;

namespace
{
    // Initialising this constant is what calls Register(), so it happens during static
    // initialisation, ahead of the test bodies.
    const bool g_startup = TestSupport::ProcessStartup::Register();

    // Atomic because a test changes it while waiter threads may be polling it. 4242 stands for a
    // living parent, a later 1 for a parent that has ended, and 0 for an id that can't be found.
    std::atomic<std::int64_t> g_parentPid{4242};
    // -1 means that no key is waiting; a test stores a character such as 'q' to press one.
    std::atomic<int> g_key{-1};

    // Zero gives an id whose known flag is false, which is how the last parent test makes the
    // lookup fail.
    Platform::ParentProcessId FakeParent()
    {
        Platform::ParentProcessId id;
        id.pid = g_parentPid.load();
        id.known = id.pid != 0;
        return id;
    }

    int FakeKey()
    {
        return g_key.load();
    }

    using Lines = TestSupport::Journal;

    // Owns the wait loop on its thread and goes with the thread when it stops.
    class Client : public iCore::MsgObjectThreadOwned
    {
    public:
        // Both callbacks hold the journal by reference, so it has to outlive the loop. The "log "
        // and "callback " prefixes let one journal show how the two kinds of report interleave.
        Client(Lines& lines, bool breakThread)
        {
            UtilsHL::WaitParams params;
            params.log = [&lines](const std::string& text) { lines.Add("log " + text); };
            params.breakThread = breakThread;
            params.callback = [&lines](const WaitEventType& type) { lines.Add("callback " + type.ToString()); };
            loop = std::make_unique<UtilsHL::iCoreWaitLoop>(params);
        }

        // Held by pointer so that a test can destroy the loop early while the client and its
        // thread live on.
        std::unique_ptr<UtilsHL::iCoreWaitLoop> loop;
    };

    // The platform seams and a message thread with a client on it.
    class WaitLoopTest : public testing::Test
    {
    protected:
        // The previous seams are saved as the fakes go in, and the globals are set back because an
        // earlier test may have left 1 or 'q' in them.
        WaitLoopTest()
            : m_previousParent(Platform::SetParentPidSource(&FakeParent)),
              m_previousKey(Platform::SetKeyPollSource(&FakeKey))
        {
            g_parentPid = 4242;
            g_key = -1;
        }

        ~WaitLoopTest() override
        {
            // The thread goes first, while the fakes are still installed and the journal its
            // client writes to still exists.
            thread.reset();
            Platform::SetParentPidSource(m_previousParent);
            Platform::SetKeyPollSource(m_previousKey);
        }

        // Returns once the client exists and Wait has been called, so a test that changes the
        // parent id or key afterwards changes it under a loop that is already set up.
        void Start(bool breakThread, const UtilsHL::WaitItems& items)
        {
            thread = std::make_unique<iCore::MsgThread>("Waits", Platform::Thread::NormalPriority, true);
            Run([&] {
                // No delete matches this new: the message thread owns the client, and the
                // fixture's pointer must not be used after the thread has stopped.
                client = new Client(lines, breakThread);
                UtilsHL::WaitItemsList list = UtilsHL::GetWaitItems(items);
                client->loop->Wait(list);
            });
        }

        // Blocks until fn has run on the message thread, which makes captures by reference sound.
        // With an empty fn it is a barrier, and it also shows that the thread still takes calls.
        void Run(const boost::function<void()>& fn) { iCore::MsgThreadFnBlocked(*thread, fn); }

        Lines lines;
        std::unique_ptr<iCore::MsgThread> thread;
        // Owned by the thread.
        Client* client = nullptr;

    private:
        Platform::ParentPidSource m_previousParent;
        Platform::KeyPollSource m_previousKey;
    };
}

TEST_F(WaitLoopTest, ParentEndIsReportedOnceAndBreaksTheThread)
{
    UtilsHL::WaitItems items;
    items.parent = true;
    Start(true, items);
    // The wait items were built while the id was 4242, so 1 reads as a different parent.
    g_parentPid = 1;
    // Three entries are the start line, the break line and the callback.
    ASSERT_TRUE(lines.WaitForSize(3));
    // The journal is compared after the thread has ended, so a second report made before then
    // would show up as an extra entry.
    thread->Wait(0, false);
    EXPECT_FALSE(thread->IsRunning());
    EXPECT_THAT(lines.Entries(), ElementsAre("log Start waiting iCoreWaitLoop, breakThread 'true' callback 'not empty', "
                                         "Items: Parent",
                                         "log Break by 'Parent' event", "callback Parent"));
}

TEST_F(WaitLoopTest, KeyPressIsReportedWhileTheParentWaiterGoesOn)
{
    UtilsHL::WaitItems items;
    items.parent = true;
    items.keyboard = true;
    Start(false, items);
    g_key = 'q';
    ASSERT_TRUE(lines.WaitForSize(3));
    // Passing through the thread after the callback shows that the key event did not break it, as
    // breakThread is false here.
    Run([&] {});
    EXPECT_TRUE(thread->IsRunning());
    // The parent waiter still runs: its event comes later.
    g_parentPid = 1;
    // Two more entries, log and callback, on top of the three already there.
    ASSERT_TRUE(lines.WaitForSize(5));
    EXPECT_THAT(lines.Entries(),
                ElementsAre("log Start waiting iCoreWaitLoop, breakThread 'false' callback 'not empty', "
                            "Items: Parent,Keyboard",
                            "log Break by 'Keyboard' event", "callback Keyboard", "log Break by 'Parent' event",
                            "callback Parent"));
}

TEST_F(WaitLoopTest, NothingRequestedOnlyLogsTheStart)
{
    UtilsHL::WaitItems items;
    items.name = "";
    Start(true, items);
    // Gives an unexpected event already queued on the thread the chance to be logged before the
    // journal is compared.
    Run([&] {});
    EXPECT_THAT(lines.Entries(),
                ElementsAre("log Start waiting iCoreWaitLoop, breakThread 'true' callback 'not empty', Items: "));
    EXPECT_TRUE(thread->IsRunning());
}

TEST_F(WaitLoopTest, OwnersOwnEventTakesTheSameRoad)
{
    Start(true, UtilsHL::WaitItems());
    // With no items requested there is no waiter to report, so whatever follows the start line
    // comes from this call, made on the loop's own thread.
    Run([&] { client->loop->Event(WaitEventType::RequestExit); });
    thread->Wait(0, false);
    EXPECT_THAT(lines.Entries(), ElementsAre(testing::_, "log Break by 'RequestExit' event", "callback RequestExit"));
}

TEST_F(WaitLoopTest, DestroyedLoopReportsNothingAndEndsItsWaiters)
{
    UtilsHL::WaitItems items;
    items.parent = true;
    items.keyboard = true;
    Start(true, items);
    // Destroyed on its own thread, as it was created. The sources change only afterwards, so a
    // waiter that outlived the loop would have something to report.
    Run([&] { client->loop.reset(); });
    g_parentPid = 1;
    g_key = 'q';
    Run([&] {});
    // The one entry is the start line. breakThread was true, so a delivered event would also have
    // stopped the thread, which the next check rules out.
    EXPECT_EQ(lines.Entries().size(), 1u);
    EXPECT_TRUE(thread->IsRunning());
}

TEST(WaitItems, UnknownParentIsRefusedAndAMutexNameAddsNothing)
{
    // There is no fixture here, so the test installs the fake parent itself and puts the previous
    // source back at the end.
    const auto previous = Platform::SetParentPidSource(&FakeParent);
    g_parentPid = 0;
    UtilsHL::WaitItems items;
    items.parent = true;
    try
    {
        UtilsHL::GetWaitItems(items);
        ADD_FAILURE() << "no exception";
    }
    catch (const ESS::Exception& e)
    {
        EXPECT_EQ(e.Msg(), L"Can't get parent PID");
    }
    // The early debug log goes to this test's lines from here on.
    Lines debugLog;
    Utils::DebugLogFile::SetRedirect([&debugLog](const std::wstring& line) {
        // Narrows each wide character to one char, which is enough for the ASCII text compared
        // below.
        debugLog.Add(std::string(line.begin(), line.end()));
    });
    UtilsHL::WaitItems named;
    named.name = "SomeMutex";
    EXPECT_TRUE(UtilsHL::GetWaitItems(named).empty());
    EXPECT_THAT(debugLog.Entries(), ElementsAre(testing::HasSubstr("named mutex 'SomeMutex' is not waited for")));
    // The redirect above refers to the local debugLog, so it is replaced before that journal goes
    // out of scope.
    Utils::DebugLogFile::SetRedirect([](const std::wstring&) {});
    Platform::SetParentPidSource(previous);
}

TEST(WaitEventType, NamesAndValues)
{
    // Row order matters: the index of a row is the integer expected for its value, from Keyboard 0
    // to RequestExit 3.
    const std::vector<std::pair<WaitEventType, std::string>> table = {
        {WaitEventType::Keyboard, "Keyboard"},
        {WaitEventType::Mutex, "Mutex"},
        {WaitEventType::Parent, "Parent"},
        {WaitEventType::RequestExit, "RequestExit"},
    };
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_EQ(table[i].first.ToString(), table[i].second);
        EXPECT_EQ(table[i].first.CastToInt(), static_cast<int>(i));
    }
}

TEST(WaitLoopDeath, MisuseIsFatal)
{
    // Builds a matcher for the failed condition between its marker lines, so a death for another
    // reason does not pass.
    const auto fatal = [](const std::string& text) { return testing::HasSubstr(">>>\n" + text + "\n<<<\n"); };
    // Each row gives a name, the misuse, the expected signal and the expected output. Index 4 is
    // the first one past the four values 0 to 3.
    TestSupport::ExpectDeaths({
        {"event type index out of range", [] { WaitEventType().SetValueIndex(4); }, SIGTERM,
         fatal("RawInfo().IsValidIndex(val)")},
        {"item without a waitable",
         [] {
             // The loop is built and used on a message thread, as in the fixture, so that the null
             // waitable is the one thing wrong.
             iCore::MsgThread thread("NoWaitable", Platform::Thread::NormalPriority, true);
             iCore::MsgThreadFnBlocked(thread, [] {
                 Lines lines;
                 UtilsHL::WaitParams params;
                 params.log = [&lines](const std::string& text) { lines.Add(text); };
                 UtilsHL::iCoreWaitLoop loop(params);
                 UtilsHL::WaitItemsList list;
                 list.push_back(UtilsHL::WaitItem{WaitEventType::Parent, nullptr});
                 loop.Wait(list);
             });
         },
         SIGTERM, fatal("item.m_wait != 0")},
    });
}
