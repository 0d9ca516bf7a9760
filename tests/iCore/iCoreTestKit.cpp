/*
 * Lets a test drive message threads from outside and wait for what happens there. Objects are made
 * and destroyed through RunOn, which blocks until the function has run on the target thread, so
 * the lambdas may capture the caller's locals by reference. Where the awaited event comes later, a
 * Latch or a polling loop with a bounded wait stands in. The remaining helpers build the texts
 * that tests compare with the framework's own messages, so a change of wording there has to be
 * repeated here.
 */
#include "iCoreTestKit.h"

#include "Platform/MonotonicTick.h"
#include "Platform/PlatformExit.h"
#include "Support/ProcessStartup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace iCoreTest
{
    namespace
    {
        // No message thread may exist before the deferred initialisation;
        // every test process (death-test children too) runs it first.
        const bool g_startup = TestSupport::ProcessStartup::Register();
    }

    void Latch::Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        // The flag changes under the mutex, so a waiter cannot miss it between its check and its
        // sleep. The latch never closes again, hence all waiters are woken.
        m_cv.notify_all();
    }

    bool Latch::Wait(int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate lets a latch that is already open return at once and ignores spurious
        // wake-ups; after a time-out its last value is the result.
        return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_open; });
    }

    bool Latch::IsOpen() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }

    std::unique_ptr<iCore::MsgThread> MakeThread(const std::string& name, iCore::MsgThreadModel model)
    {
        return std::make_unique<iCore::MsgThread>(name, Platform::Thread::NormalPriority, true, model);
    }

    void RunOn(iCore::MsgThread& thread, const std::function<void()>& fn)
    {
        iCore::MsgThreadFnBlocked(thread, fn);
    }

    std::unique_ptr<TestObject> MakeObject(iCore::MsgThread& thread)
    {
        std::unique_ptr<TestObject> object;
        RunOn(thread, [&] { object = std::make_unique<TestObject>(thread); });
        return object;
    }

    void DestroyOn(iCore::MsgThread& thread, std::unique_ptr<TestObject>& object)
    {
        RunOn(thread, [&] { object.reset(); });
    }

    void WaitForQueued(iCore::MsgThread& thread, std::size_t count)
    {
        // A failed ASSERT in a helper returns from the helper only; the calling test is marked as
        // failed but runs on.
        ASSERT_TRUE(TestSupport::WaitUntil([&] {
            {
                // Destroying an object with a queued message takes the
                // other threads' posts into the quick queue, which the
                // report then counts.
                TestObject probe(thread);
                probe.PutFunctor([] {});
            }
            std::string report;
            thread.GetMsgQueueDebugInfo(report, 1);
            const std::string head = "Total messages in quick queue ";
            // Skips the fixed head by its length and reads the digits after it: "Total messages in
            // quick queue 3" gives 3.
            return std::strtoul(report.c_str() + head.size(), nullptr, 10) >= count;
        }));
    }

    void PassTimeOn(iCore::MsgThread& thread, int ms)
    {
        Latch done;
        RunOn(thread, [&] { iCore::MsgThreadFnDelayed(thread, [&] { done.Open(); }, ms); });
        ASSERT_TRUE(done.Wait());
    }

    Platform::dword Tick()
    {
        return Platform::GetMonotonicTickCount();
    }

    long TicksSince(Platform::dword start)
    {
        // Unsigned subtraction stays right when the tick wraps: with 32 bits, from 0xFFFFFFF0 to
        // 0x10 it gives 32.
        return static_cast<long>(Tick() - start);
    }

    std::wstring NotRunningText(iCore::MsgThread& thread)
    {
        std::wostringstream text;
        text << L"Can't execute PutMsg because thread " << ESS::ToWide(thread.getName()) << L"["
             << static_cast<const void*>(thread.getID()) << L"] is not running";
        return text.str();
    }

    TestSupport::StderrMatcher FatalWith(const std::string& msg)
    {
        // The markers on both sides pin the whole message; one with extra text before or after it
        // does not match.
        return TestSupport::ContainsInOrder({"\n\nAborted! ", ">>>\n" + msg + "\n<<<\n"});
    }

    LineBeforeHalt::LineBeforeHalt()
        : m_exitHandle(Platform::SetExitHandle([this](const Platform::ExitInformation& info) {
              // Only stage 0 waits, before the report is written. Without a SayAndWait the halt
              // goes on when the latch's default wait runs out.
              if (info.m_stage == 0) m_said.Wait();
          }))
    {
    }

    void LineBeforeHalt::SayAndWait(const std::string& line)
    {
        std::fputs((line + "\n").c_str(), stderr);
        // Opened only after the line is written; the other way round, the report could overtake
        // it.
        m_said.Open();
        Latch().Wait();  // the halt ends the process meanwhile
    }

    TestSupport::StderrMatcher HaltOnBoomAfter(const std::string& line)
    {
        return TestSupport::ContainsInOrder(
            {line + "\n", ">>>\nHalt on unexpected exception at location MsgThread::run\n", "boom"});
    }
}
