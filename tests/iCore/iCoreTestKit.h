#pragma once
// Helpers of the message-thread tests.
//  - The process start-up (TestSupport::ProcessStartup) runs once per test
//    process, death-test children included, before any test.
//  - Latch: a one-shot gate any thread may open and any thread may wait on.
//  - Journal: TestSupport::Journal, the shared record of events.
//  - TestObject: a message object that runs posted callables.
//  - JournaledObject: a TestObject that records its destruction.
//  - RecordingErrorHook: a thread's error hook that records the exceptions
//    it is offered and handles them or not.
//  - RunOn: runs a function on a message thread and waits for it.
//  - WaitForQueued: on the thread itself, waits until `count` messages are
//    queued, other threads' posts included.
//  - PassTimeOn: lets `ms` pass on the timer thread.
//  - Tick, TicksSince: delays measured on the timers' own clock.
//  - NotRunningText: the text of a post refused by a stopped thread.
//  - FatalWith: matches the standard error of a fatal assert by its message.
//  - LineBeforeHalt, HaltOnBoomAfter: in a death-test child, a line that
//    comes before a thread's halt on an unexpected exception, and the match
//    of the child's standard error.
//  - TestKey: the tests' pass-key to the module's internal members.

#include "Platform/PlatformTypes.h"
#include "Utils/Notification.h"
#include "Support/DeathTest.h"
#include "Support/Journal.h"
#include "Support/WaitUntil.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgProcessor.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace iCoreTest
{
    struct ModuleKeyForTests
    {
        static iCore::ModuleKey Make() { return iCore::ModuleKey(); }
    };

    inline iCore::ModuleKey TestKey()
    {
        return ModuleKeyForTests::Make();
    }

    class Latch
    {
    public:
        void Open();
        // False when `ms` passed first.
        bool Wait(int ms = 30000);
        bool IsOpen() const;

    private:
        mutable std::mutex m_mutex;
        std::condition_variable m_cv;
        bool m_open = false;
    };

    using TestSupport::Journal;

    class TestObject : public iCore::MsgObject
    {
    public:
        explicit TestObject(iCore::MsgThread& thread, ThreadOwnershipMode mode = OwnedByCreator)
            : iCore::MsgObject(thread, mode)
        {
        }
        explicit TestObject(ThreadOwnershipMode mode) : iCore::MsgObject(mode) {}

        // Lets tests break or blank the signature as a stale object would.
        void SetSignature(int value) { m_checkSignature.AtomicStore(value); }
        int Signature() const { return GetCheckSignature(); }

        void Call(const std::string& entry) { journal->Add(entry); }

        Journal* journal = nullptr;
    };

    // Records its destruction; destroys `alsoDestroy` with itself.
    class JournaledObject : public TestObject
    {
    public:
        JournaledObject(iCore::MsgThread& thread, ThreadOwnershipMode mode, Journal& journal, std::string name)
            : TestObject(thread, mode), m_journal(journal), m_name(std::move(name))
        {
        }
        ~JournaledObject() override
        {
            m_journal.Add("destroy " + m_name);
            delete alsoDestroy;
        }

        // Another object this one destroys with itself.
        iCore::MsgObject* alsoDestroy = nullptr;

    private:
        Journal& m_journal;
        std::string m_name;
    };

    // Records each exception it is offered as "<name> <what> <message type>",
    // with " handled" when an earlier hook handled it, then handles it or not.
    class RecordingErrorHook : public iCore::IMsgProcessorErrorHook, public Utils::SafeRefServer
    {
    public:
        RecordingErrorHook(Journal& journal, std::string name, bool handle)
            : m_journal(journal), m_name(std::move(name)), m_handle(handle)
        {
        }

        void OnMsgException(const std::exception& e, iCore::MsgBase* msg, bool& handled) override
        {
            m_journal.Add(m_name + " " + e.what() + " " + msg->TypeName() + (handled ? " handled" : ""));
            handled = m_handle;
        }

        Utils::SafeRef<iCore::IMsgProcessorErrorHook> Ref() { return {this, this}; }

    private:
        Journal& m_journal;
        std::string m_name;
        bool m_handle;
    };

    // A message that records its run and its deletion.
    class RecordingMsg : public iCore::MsgBase
    {
    public:
        RecordingMsg(iCore::MsgObjectBase* destination, Journal& journal, std::string name)
            : iCore::MsgBase(destination), m_destination(destination), m_journal(journal), m_name(std::move(name))
        {
        }
        ~RecordingMsg() override { m_journal.Add("delete " + m_name); }
        void Execute() override
        {
            CheckDestination();
            SignatureCheck();
            m_journal.Add("run " + m_name);
        }
        iCore::MsgBase* Clone() override { return new RecordingMsg(m_destination, m_journal, m_name + "'"); }
        std::string TypeName() override { return "RecordingMsg"; }

    private:
        iCore::MsgObjectBase* m_destination;
        Journal& m_journal;
        std::string m_name;
    };

    std::unique_ptr<iCore::MsgThread> MakeThread(const std::string& name,
                                                 iCore::MsgThreadModel model = iCore::MsgThreadStrict);

    void RunOn(iCore::MsgThread& thread, const std::function<void()>& fn);

    // Makes an object bound to `thread` on that thread.
    std::unique_ptr<TestObject> MakeObject(iCore::MsgThread& thread);
    // Destroys it on its thread.
    void DestroyOn(iCore::MsgThread& thread, std::unique_ptr<TestObject>& object);

    void WaitForQueued(iCore::MsgThread& thread, std::size_t count);

    // Returns after `ms`, waited for on the timer thread: a marker that
    // later timer events of the thread, had they been due, have run by now.
    void PassTimeOn(iCore::MsgThread& thread, int ms);

    // Milliseconds on the tick that timers run on, since `start` (another
    // clock would add its own rounding to a measured delay).
    Platform::dword Tick();
    long TicksSince(Platform::dword start);

    // The text of the exception PutMsg throws on a thread that is not running.
    std::wstring NotRunningText(iCore::MsgThread& thread);

    // The fatal report of an assertion with exactly this message.
    TestSupport::StderrMatcher FatalWith(const std::string& msg);

    // In a death-test child: holds the fatal report of a halt (at its first
    // exit notice) until SayAndWait has written its line, so that the line
    // comes first on the standard error.
    class LineBeforeHalt
    {
    public:
        LineBeforeHalt();

        // Writes "<line>\n" to the standard error, lets the halt go on and
        // waits (bounded) for it to end the process.
        void SayAndWait(const std::string& line);

    private:
        Latch m_said;
        Utils::NotificationHandle m_exitHandle;
    };

    // The standard error of a message thread's halt on the unexpected
    // exception "boom" after `line`.
    TestSupport::StderrMatcher HaltOnBoomAfter(const std::string& line);
}
