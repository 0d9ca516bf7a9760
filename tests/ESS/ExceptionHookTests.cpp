// Exception hooks: order, what they see, and how a hook steers the throw.

#include "ESS/ErrorsSubsystem.h"
#include "Support/HookSink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // A hook that logs its name and then does what its test asks.
    class ScriptedHook : public ESS::ExceptionHook
    {
    public:
        using Action = std::function<void (const ESS::BaseException*)>;

        // Registers itself in the body, when the members are ready for a call. Since the newest
        // hook runs first, the order in which a test builds its hooks decides the order of the
        // log.
        ScriptedHook(std::string name, std::vector<std::string>& log, Action action = {})
            : m_name(std::move(name)), m_log(log), m_action(std::move(action))
        {
            ESS::RegisterHook(this);
        }

        void Hook(const ESS::BaseException* e) override
        {
            // Logged before the action, because the action may throw or destroy this hook. Either
            // way the log shows that the hook was reached.
            m_log.push_back(m_name);
            if (m_action)
            {
                // Nothing may touch a member after this call, since the action may have deleted
                // the object.
                m_action(e);
            }
        }

    private:
        std::string m_name;
        // A reference to the test's own vector, which must outlive the hook; the tests declare the
        // log first for that reason.
        std::vector<std::string>& m_log;
        Action m_action;
    };

    // Adds nothing but a type, by which the catch order in ThrowAndCatch tells whether a subclass
    // arrives unsliced.
    class RethrownByHook : public ESS::HookRethrow
    {
    public:
        using ESS::HookRethrow::HookRethrow;
    };

    // Throws through ESS_THROW and returns the message of what arrives.
    std::wstring ThrowAndCatch()
    {
        // The handlers go from derived to base: with HookRethrow first, it would also take
        // RethrownByHook, and the prefix could not tell them apart.
        try
        {
            ESS_THROW(ESS::Exception, L"original");
        }
        catch (const RethrownByHook& e)
        {
            return L"RethrownByHook:" + e.Msg();
        }
        catch (const ESS::HookRethrow& e)
        {
            return L"HookRethrow:" + e.Msg();
        }
        catch (const ESS::Exception& e)
        {
            return L"Exception:" + e.Msg();
        }
        // Reached only if the throw macro returns. No case expects this text, so such a return
        // fails the test.
        return L"nothing";
    }

    TEST(ExceptionHooks, ChainIsWalkedNewestFirstAndSteeredByTheHooks)
    {
        struct Case
        {
            const char* name;
            // Given to hook B only. An empty action makes B log its name and let the walk go on to
            // A.
            ScriptedHook::Action newestAction;
            std::vector<std::string> expectedLog;
            std::wstring expectedCatch;
        };
        const Case cases[] = {
            {"all hooks run, newest first", {}, {"B", "A"}, L"Exception:original"},
            {"BreakHookChain skips the rest and the exception is still thrown",
             [](const ESS::BaseException*) { throw ESS::BreakHookChain(L"stop", ESS_HERE); }, {"B"},
             L"Exception:original"},
            {"HookRethrow leaves the throw site instead",
             [](const ESS::BaseException*) { throw ESS::HookRethrow(L"instead", ESS_HERE); }, {"B"},
             L"HookRethrow:instead"},
            {"a subclass of HookRethrow keeps its type",
             [](const ESS::BaseException*) { throw RethrownByHook(L"derived", ESS_HERE); }, {"B"},
             L"RethrownByHook:derived"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            std::vector<std::string> log;
            // Both hooks live for one round of the loop, so no case sees the hooks of the one
            // before. B is built second and so runs first; a log of just B means that the walk
            // stopped before A.
            ScriptedHook a("A", log);
            ScriptedHook b("B", log, c.newestAction);
            EXPECT_EQ(ThrowAndCatch(), c.expectedCatch);
            EXPECT_EQ(log, c.expectedLog);
        }
    }

    TEST(ExceptionHooks, HooksSeeTheExceptionBeforeItIsThrown)
    {
        TestSupport::HookSink sink;
        std::string traceSeenByHook;
        std::vector<std::string> log;
        // Copies the trace while the hook runs, because the pointer is to the exception before it
        // is thrown, not to the copy caught later.
        ScriptedHook probe("probe", log, [&](const ESS::BaseException* e) { traceSeenByHook = e->StackTrace(); });

        try
        {
            ESS_THROW(ESS::Exception, L"seen");
        }
        catch (const ESS::Exception& e)
        {
            // Hooks ran before the catch, on an object that already had its
            // trace; the caught copy carries the same trace and text.
            ASSERT_EQ(log.size(), 1u);
            EXPECT_FALSE(traceSeenByHook.empty());
            EXPECT_EQ(e.StackTrace(), traceSeenByHook);
            const auto records = sink.Records();
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].typeName, typeid(ESS::Exception).name());
            EXPECT_EQ(records[0].msg, L"seen");
            // The text the sink recorded must equal that of the caught object, so nothing was
            // added to it after the hooks ran.
            EXPECT_EQ(records[0].whatMsg, e.WhatMsg());
        }
    }

    TEST(ExceptionHooks, HookLeavesTheChainWhenDestroyed)
    {
        std::vector<std::string> log;
        ScriptedHook a("A", log);
        {
            // Destroyed at the end of this block, before the throw. If it stayed in the chain, the
            // walk would call a dead object.
            ScriptedHook b("B", log);
        }
        ThrowAndCatch();
        EXPECT_EQ(log, (std::vector<std::string>{"A"}));
    }

    TEST(ExceptionHooks, HookMayDestroyItselfWhileItRuns)
    {
        std::vector<std::string> log;
        ScriptedHook a("A", log);
        std::unique_ptr<ScriptedHook> b;
        // The lambda takes b by reference, since the pointer is filled only after the hook is
        // built. When B runs, the reset deletes it in the middle of its own Hook call.
        b = std::make_unique<ScriptedHook>("B", log, [&b](const ESS::BaseException*) { b.reset(); });
        ThrowAndCatch();
        // A after B shows that the walk gets from a deleted hook to the next one without stopping.
        EXPECT_EQ(log, (std::vector<std::string>{"B", "A"}));
        EXPECT_EQ(b, nullptr);
    }

    TEST(ExceptionHooks, HookRethrowTurnsAFatalAssertIntoAnException)
    {
        std::vector<std::string> log;
        ScriptedHook a("A", log);
        ScriptedHook rethrow("R", log, [](const ESS::BaseException* e) {
            // Only assertions are turned into exceptions. Other exceptions pass, which the throw
            // from the second thread below relies on.
            if (dynamic_cast<const ESS::Assertion*>(e) != nullptr)
            {
                throw ESS::HookRethrow(L"assert as exception", ESS_HERE);
            }
        });

        std::wstring caught;
        try
        {
            ESS_ASSERT(1 == 2);
        }
        catch (const ESS::HookRethrow& e)
        {
            caught = e.Msg();
        }
        EXPECT_EQ(caught, L"assert as exception");
        // A is older than R and is missing here: the exception thrown by R ended the walk at once.
        EXPECT_EQ(log, (std::vector<std::string>{"R"}));

        // The ESS mutex was released on the way out: another thread can
        // still throw through the hooks.
        std::promise<std::wstring> other;
        auto result = other.get_future();
        std::thread thrower([&other] {
            try
            {
                // Runs both hooks again, this time on the new thread. R lets it pass, so the
                // original exception reaches the catch and its message goes into the promise.
                ESS_THROW(ESS::Exception, L"from another thread");
            }
            catch (const ESS::Exception& e)
            {
                other.set_value(e.Msg());
            }
        });
        // A timed wait instead of a plain join, so that a mutex still held gives a failed test
        // after a minute and not a hang.
        const bool finished = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        // A thread stuck on the mutex cannot be joined; leave it to the
        // process's end and report.
        finished ? thrower.join() : thrower.detach();
        // Must stand before get(), which would block for good if the thread never set the value.
        ASSERT_TRUE(finished);
        EXPECT_EQ(result.get(), L"from another thread");
    }
}
