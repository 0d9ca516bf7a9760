// The message processor: one message at a time, deleted on every way out;
// error hooks decide whether an exception thrown by a message is swallowed.

#include "iCoreTestKit.h"

#include "iCore/MsgProcessor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>

using namespace iCoreTest;
using testing::ElementsAre;

namespace
{
    // Journals its run before it fails, so a test can tell a message that ran and threw from one
    // that was dropped. The type name that hooks see stays the one of the base class.
    class ThrowingMsg : public RecordingMsg
    {
    public:
        using RecordingMsg::RecordingMsg;
        void Execute() override
        {
            // Has to precede the throw: nothing after it would run, and "run throws" would be
            // missing from the journal.
            RecordingMsg::Execute();
            throw std::runtime_error("boom");
        }
    };

    // Checks that it is the processor's current message while it runs.
    class SelfCheckingMsg : public RecordingMsg
    {
    public:
        SelfCheckingMsg(iCore::MsgObjectBase* destination, Journal& journal, iCore::MsgProcessor& processor)
            : RecordingMsg(destination, journal, "self"), m_processor(processor)
        {
        }
        void Execute() override
        {
            // Compared by address during the run. The check doesn't stop the test, so the base
            // call below still journals the run.
            EXPECT_EQ(m_processor.CurrentMsg(), this);
            RecordingMsg::Execute();
        }

    private:
        // Borrowed, so the processor has to outlive the message.
        iCore::MsgProcessor& m_processor;
    };
}

// Every hook sees the exception, each with a fresh flag; one that handles it
// is enough. The message is deleted and the next one runs.
TEST(MsgProcessor, HandledExceptionIsSwallowedAndTheLoopGoesOn)
{
    Journal journal;
    Journal hooks;
    RecordingErrorHook first(hooks, "first", true);
    // Answers false after the first hook answered true. If a later answer replaced an earlier one,
    // "boom" would count as unhandled here and halt the process.
    RecordingErrorHook second(hooks, "second", false);
    {
        // Declared after the hooks and in an inner block, so the thread has ended before the
        // journals are compared and before the hooks go.
        auto thread = MakeThread("Hooks");
        thread->AddErrorHook(first.Ref());
        thread->AddErrorHook(second.Ref());
        auto object = MakeObject(*thread);
        thread->PutMsg(new ThrowingMsg(object.get(), journal, "throws"));
        thread->PutMsg(new RecordingMsg(object.get(), journal, "next"));
        // An empty step queued behind both messages: when it returns, they have been run and
        // deleted.
        RunOn(*thread, [] {});
        DestroyOn(*thread, object);
    }
    // "delete throws" before "run next" shows that the failed message is freed before its
    // successor starts, not at the end of the loop.
    EXPECT_THAT(journal.Entries(), ElementsAre("run throws", "delete throws", "run next", "delete next"));
    EXPECT_THAT(hooks.Entries(), ElementsAre("first boom RecordingMsg", "second boom RecordingMsg"));
}

TEST(MsgProcessor, CurrentMessageIsSetOnlyWhileItRuns)
{
    auto thread = MakeThread("Current");
    auto object = MakeObject(*thread);
    Journal journal;
    Journal hooks;
    RecordingErrorHook hook(hooks, "hook", true);
    // Driven directly on the test thread, without a queue, so DoProcessMsg has finished with the
    // message when it returns. The thread above just serves the destination object.
    iCore::MsgProcessor processor;
    processor.AddErrorHook(hook.Ref());

    EXPECT_EQ(processor.CurrentMsg(), nullptr);
    processor.DoProcessMsg(new SelfCheckingMsg(object.get(), journal, processor));
    EXPECT_EQ(processor.CurrentMsg(), nullptr);
    // Leaves by the exception path. The current message must be cleared there too, or the next
    // call would count as nested.
    processor.DoProcessMsg(new ThrowingMsg(object.get(), journal, "throws"));
    EXPECT_EQ(processor.CurrentMsg(), nullptr);
    EXPECT_THAT(journal.Entries(), ElementsAre("run self", "delete self", "run throws", "delete throws"));
    DestroyOn(*thread, object);
}

TEST(MsgProcessorDeath, MisuseIsFatal)
{
    TestSupport::ExpectDeaths({
        {"exception nobody handles",
         [] {
             auto thread = MakeThread("Unhandled");
             auto object = MakeObject(*thread);
             Journal journal;
             // No hook is registered, so nothing can mark the exception as handled.
             thread->PutMsg(new ThrowingMsg(object.get(), journal, "throws"));
             RunOn(*thread, [] {});
         },
         SIGTERM,
         TestSupport::ContainsInOrder({">>>\nHalt on unexpected exception at location MsgThread::run\n", "boom"})},
        {"message run from inside a message",
         [] {
             auto thread = MakeThread("Nested");
             auto object = MakeObject(*thread);
             Journal journal;
             // RunOn's function is itself run by a message, so the processor already has a current
             // one when MsgProcess hands it a second.
             RunOn(*thread, [&] { thread->MsgProcess(new RecordingMsg(object.get(), journal, "inner")); });
         },
         // An assertion without a message: no message block in the report.
         SIGTERM,
         TestSupport::ContainsInOrder({"\n\nAborted! ", "\nException ESS::Assertion in thread Nested/",
                                       "in void iCore::MsgProcessor::DoProcessMsg("})},
        {"null message",
         [] {
             iCore::MsgProcessor processor;
             processor.DoProcessMsg(nullptr);
         },
         SIGTERM, FatalWith("pT != 0")},
        {"empty hook",
         [] {
             iCore::MsgProcessor processor;
             processor.AddErrorHook(Utils::SafeRef<iCore::IMsgProcessorErrorHook>());
         },
         SIGTERM, FatalWith("!hook.IsEmpty()")},
    });
}
