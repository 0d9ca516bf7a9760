// Fatal asserts end the process through the exit path, with the report on the
// standard error stream; every case runs in a child process of its own.

#include "ESS/ErrorsSubsystem.h"
#include "ESS/TryCatchUnexpected.h"
#include "Platform/PlatformTypeName.h"
#include "Support/DeathTest.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/StringUtils.h"

#include <boost/assert.hpp>
#include <boost/function.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <barrier>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <typeinfo>

namespace
{
    using TestSupport::ContainsInOrder;
    using TestSupport::ContainsTimes;
    using TestSupport::DeathCase;
    using testing::AllOf;
    using testing::HasSubstr;
    using testing::Not;
    using testing::StartsWith;

    // Expected type names go through the platform's formatter, so they follow the compiler's
    // spelling instead of a fixed one.
    std::string TypeName(const std::type_info& type)
    {
        return Platform::FormatTypeidName(type.name());
    }

    // The start of an assertion's report: the exit path's header, then the
    // report text with the message block and the type.
    std::vector<std::string> ReportOf(const std::string& msg)
    {
        // The pieces are matched in this order with gaps between them. The thread information
        // after " in thread " and the location after " @ " differ from case to case and are left
        // open; a test that cares about the location checks it separately.
        return {"\n\nAborted! ", "\nException \n>>>\n" + msg + "\n<<<\n" + TypeName(typeid(ESS::Assertion)) +
                                     " in thread ",
                " @ ", "\n* Stack trace *\n"};
    }

    // A hook that writes what it sees to the standard error stream, so that
    // the parent can tell from the child's output whether and when it ran.
    class PrintingHook : public ESS::ExceptionHook
    {
    public:
        // Registers itself, so declaring one is enough. The base class unregisters on destruction,
        // so the object must stay in scope until the failure under test has happened.
        explicit PrintingHook(std::function<void()> action = {}) : m_action(std::move(action))
        {
            ESS::RegisterHook(this);
        }

        void Hook(const ESS::BaseException* e) override
        {
            // Printed before the action runs, so the mark reaches the output even when the action
            // throws or ends the process. The pointer is used unchecked because ProcessHook
            // refuses a null exception.
            std::fprintf(stderr, "HOOK MSG [%s]\n", Utils::WstringToUtf8(e->Msg()).c_str());
            // Calling an empty std::function throws, which would count as a failing hook.
            if (m_action)
            {
                m_action();
            }
        }

    private:
        std::function<void()> m_action;
    };

    // Unlike PrintingHook it does not register itself, so that a scenario can register it twice,
    // once or not at all.
    class SilentHook : public ESS::ExceptionHook
    {
    public:
        void Hook(const ESS::BaseException*) override {}
    };

    TEST(FatalAssertDeath, ReportsAndEndsWithSigterm)
    {
        // Kept on one line on purpose: __LINE__ and the place recorded by ESS_ASSERT must be the
        // same number. Splitting the statement breaks the location check below.
        const int assertLine = __LINE__; const auto failedCheck = [] { ESS_ASSERT(1 == 2); };
        const std::string file = __FILE__;

        // StartsWith demands that the report is the first thing on the error stream, while the
        // other matchers accept text in between.
        TestSupport::ExpectDeaths({
            {"failed check: the expression, its location and a stack trace", failedCheck, SIGTERM,
             AllOf(StartsWith("\n\nAborted! "),
                   ContainsInOrder(ReportOf("1 == 2")),
                   HasSubstr(" @ " + file + ":" + std::to_string(assertLine) + " in "))},
            {"halt with a text", [] { ESS_HALT(L"custom text"); }, SIGTERM,
             ContainsInOrder(ReportOf("custom text"))},
            {"BOOST_ASSERT reports its expression",
             [] {
                 // The report carries the expression as it is written, "value == 3", not the value
                 // 2 that made it fail.
                 const int value = 2;
                 BOOST_ASSERT(value == 3);
             },
             SIGTERM, ContainsInOrder(ReportOf("value == 3"))},
            {"hooks see the assertion before the report",
             [] {
                 // The hook is a local of the scenario, and it is still alive when the assert
                 // fires on the next line.
                 PrintingHook hook;
                 ESS_ASSERT(false);
             },
             SIGTERM, ContainsInOrder({"HOOK MSG [false]", "\n\nAborted! ", ">>>\nfalse\n<<<"})},
            {"without hooks the report still carries a stack trace",
             [] {
                 PrintingHook hook;
                 // The last argument turns the hooks off. A hook is registered all the same, so
                 // the absence of "HOOK" shows that it was skipped and not just missing.
                 ESS::DoAssert(L"no hooks", ESS_HERE, false);
             },
             SIGTERM, AllOf(ContainsInOrder(ReportOf("no hooks")), Not(HasSubstr("HOOK")))},
        });
    }

    // Calling an empty boost::function would normally throw bad_function_call. Here the library's
    // throw goes through boost::throw_exception_hook, which ends the process, so even a catch
    // (...) around the call gets no chance to run.
    TEST(FatalAssertDeath, EmptyBoostFunctionIsFatal)
    {
        const auto callEmpty = [] {
            try
            {
                boost::function<void ()> empty;
                empty();
            }
            catch (...)
            {
                // Reached only if the call throws like an ordinary function; the parent looks for
                // this mark to rule that out.
                std::fprintf(stderr, "CAUGHT\n");
            }
        };
        const auto report = AllOf(
            ContainsInOrder(ReportOf("boost::bad_function_call")),
            HasSubstr(":87 in void boost::throw_exception_hook(const std::exception &)"),
            Not(HasSubstr("CAUGHT")));

        TestSupport::ExpectDeath(callEmpty, SIGTERM, report);
        // The same scenario where SIGTERM does not end the process: the report must be the same,
        // and control must still not come back to the catch block.
        TestSupport::ExpectDeathSurvivingSigterm(callEmpty, report);
    }

    // The check must not return to its caller even when the host lives through SIGTERM, since the
    // code after a failed assert relies on the condition.
    TEST(FatalAssertDeath, FailedCheckEndsAHostThatSurvivesSigterm)
    {
        TestSupport::ExpectDeathSurvivingSigterm([] { ESS_ASSERT(1 == 2); },
                                                 ContainsInOrder(ReportOf("1 == 2")));
    }

    // The number after the file name tells which check fired. Registering null and unregistering
    // null both report "pHook", and just the 308 and the 317 tell them apart. These numbers move
    // with the lines of ErrorsSubsystem.cpp, so an edit there has to be followed here.
    TEST(FatalAssertDeath, HookRegistrationFaults)
    {
        const std::string file = "ErrorsSubsystem.cpp:";
        TestSupport::ExpectDeaths({
            {"registering a null hook", [] { ESS::RegisterHook(nullptr); }, SIGTERM,
             AllOf(ContainsInOrder(ReportOf("pHook")), HasSubstr(file + "308 in "))},
            {"registering a hook twice",
             [] {
                 SilentHook hook;
                 ESS::RegisterHook(&hook);
                 // The list is searched for the same hook before it is added, so the second
                 // registration finds the first one and fails.
                 ESS::RegisterHook(&hook);
             },
             SIGTERM, AllOf(ContainsInOrder(ReportOf("p == m_list.end()")), HasSubstr(file + "237 in "))},
            {"unregistering before any registration", [] { ESS::UnregisterHook(nullptr); }, SIGTERM,
             AllOf(ContainsInOrder(ReportOf("pHooksList")), HasSubstr(file + "316 in "))},
            {"unregistering a null hook",
             [] {
                 SilentHook hook;
                 // Registering one hook first creates the list. Without it the earlier check on
                 // pHooksList would fire, as in the case above, and the null argument would not be
                 // reached.
                 ESS::RegisterHook(&hook);
                 ESS::UnregisterHook(nullptr);
             },
             SIGTERM, AllOf(ContainsInOrder(ReportOf("pHook")), HasSubstr(file + "317 in "))},
            {"destroying a hook that is not registered",
             [] {
                 SilentHook registered;
                 ESS::RegisterHook(&registered);
                 // Destroyed first, as locals go in reverse order. Its base destructor looks for
                 // it in the list, which exists thanks to the other hook, and does not find it.
                 SilentHook never;
             },
             SIGTERM, AllOf(ContainsInOrder(ReportOf("p != m_list.end()")), HasSubstr(file + "247 in "))},
            {"offering a null exception", [] { ESS::ProcessHook(nullptr); }, SIGTERM,
             AllOf(ContainsInOrder(ReportOf("pE")), HasSubstr(file + "325 in "))},
        });
    }

    // An exception that leaves a hook takes the place of the one being processed: the report is
    // about the hook's failure, and the text "thrown" is not what ends the process.
    TEST(FatalAssertDeath, HookThatThrowsOtherThingsIsFatal)
    {
        const std::string abortLocation = ":228 in void ESS::HooksList::Abort(const std::exception *)";
        TestSupport::ExpectDeaths({
            // The hook fails for every exception; the report of its failure
            // runs no hooks, so there is one report.
            {"std::exception: its text follows",
             [] {
                 // ESS_THROW offers the exception to the hooks first, so this throw happens while
                 // "thrown" is being processed. One "HOOK MSG" shows that the report on the
                 // failure was not offered to the hook again, which would fail once more.
                 PrintingHook hook([] { throw std::runtime_error("hook failed"); });
                 ESS_THROW(ESS::Exception, L"thrown");
             },
             SIGTERM,
             AllOf(ContainsInOrder(ReportOf("Exception in exception hook, aborted\nhook failed")),
                   HasSubstr(abortLocation), ContainsTimes("Aborted! ", 1), ContainsTimes("HOOK MSG", 1))},
            {"anything else: the text alone",
             [] {
                 // An int has no text to add, so the message ends after the fixed heading.
                 PrintingHook hook([] { throw 42; });
                 ESS_THROW(ESS::Exception, L"thrown");
             },
             SIGTERM, AllOf(ContainsInOrder(ReportOf("Exception in exception hook, aborted")),
                            HasSubstr(abortLocation), ContainsTimes("Aborted! ", 1))},
            {"a hook whose own check fails: reported once, without hooks",
             [] {
                 // A string literal is never null, so its negation is false and the check fails.
                 // The report shows the expression with its quotes. The failure inside the hook is
                 // not handed back to the hook, which would otherwise call itself without end.
                 PrintingHook hook([] { ESS_ASSERT(!"hook check"); });
                 ESS_THROW(ESS::Exception, L"thrown");
             },
             SIGTERM,
             AllOf(ContainsInOrder({"HOOK MSG [thrown]", ">>>\n!\"hook check\"\n<<<"}),
                   ContainsTimes("HOOK MSG", 1), ContainsTimes("Aborted! ", 1))},
            {"a failing hook on a fatal assert",
             [] {
                 // The original assertion reaches the hook, as "HOOK MSG [1 == 2]" shows, but the
                 // single report holds the hook's failure, "again".
                 PrintingHook hook([] { throw std::runtime_error("again"); });
                 ESS_ASSERT(1 == 2);
             },
             SIGTERM,
             AllOf(ContainsInOrder({"HOOK MSG [1 == 2]", ">>>\nException in exception hook, aborted\nagain\n<<<"}),
                   ContainsTimes("Aborted! ", 1))},
        });
    }

    TEST(FatalAssertDeath, UnexpectedExceptionHalts)
    {
        // The location in the report is inside HaltOnUnexpected itself, so the place where the
        // exception was caught has to travel in the message, as the second argument.
        const std::string haltLocation =
            ":393 in void ESS::HaltOnUnexpected(const Utils::ExceptionInfo &, const std::wstring &)";
        const Utils::ExceptionInfo info("N3ESS9ExceptionE", L"the info");
        // Taken from ToString() so that the test checks how the information is placed in the
        // report and does not repeat its format.
        const std::string infoText = Utils::WstringToUtf8(info.ToString());
        // Here the format is spelled out, since the information is made from a real exception by
        // the code under test: the formatted type name, then the text of what().
        const std::string runtimeErrorText =
            "Exception type '" + TypeName(typeid(std::runtime_error)) + "' info 'oops'";

        TestSupport::ExpectDeaths({
            {"with a location", [info] { ESS::HaltOnUnexpected(info, L"Platform::Thread"); }, SIGTERM,
             AllOf(ContainsInOrder(ReportOf("Halt on unexpected exception at location Platform::Thread\n" +
                                            infoText + "\n")),
                   HasSubstr(haltLocation))},
            {"without a location", [info] { ESS::HaltOnUnexpected(info, L""); }, SIGTERM,
             ContainsInOrder(ReportOf("Halt on unexpected exception\n" + infoText + "\n"))},
            {"guarded function that throws",
             [] {
                 boost::function<void ()> fn = [] { throw std::runtime_error("oops"); };
                 // The guard catches the exception and halts, so the call does not return. The
                 // location given here ends up in the first line of the message.
                 ESS::TryCatchUnexpected(fn, ESS::CatchAlways, L"Utils::LockGuard");
             },
             SIGTERM,
             ContainsInOrder(ReportOf("Halt on unexpected exception at location Utils::LockGuard\n" +
                                      runtimeErrorText + "\n"))},
            {"guarded function with the pass-through strategy still catches on this platform",
             [] {
                 boost::function<void ()> fn = [] { throw std::runtime_error("oops"); };
                 // An empty location drops the "at location" part. The strategy makes no
                 // difference to the result: the exception is caught and halts the process as with
                 // CatchAlways.
                 ESS::TryCatchUnexpected(fn, ESS::PassThroughWherePossible, L"");
             },
             SIGTERM, ContainsInOrder(ReportOf("Halt on unexpected exception\n" + runtimeErrorText + "\n"))},
        });
    }

    // When nothing is thrown the guard simply returns; the count rules out both a skipped call and
    // a second one.
    TEST(FatalAssert, GuardedFunctionThatReturnsRunsOnce)
    {
        int calls = 0;
        boost::function<void ()> fn = [&calls] { ++calls; };
        ESS::TryCatchUnexpected(fn, ESS::CatchAlways, L"Utils::LockGuard");
        EXPECT_EQ(calls, 1);
    }

    // A failed BOOST_ASSERT_MSG reaches its handler (its message is made
    // only then), which reports nothing: no hook runs, nothing is written on
    // the standard error stream, and the program goes on.
    TEST(FatalAssert, FailedBoostAssertMsgIsIgnored)
    {
        // Registered so that a call to it would write to the error stream; the empty capture below
        // then covers hooks and reports at once.
        PrintingHook hook;
        int messages = 0;
        const auto message = [&messages] {
            // Counts how often the message is made. The check fails once, so one is expected.
            ++messages;
            return "ignored";
        };
        testing::internal::CaptureStderr();
        BOOST_ASSERT_MSG(1 == 2, message());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(messages, 1);
    }

    TEST(FatalAssertDeath, ConcurrentFailuresGiveOneReport)
    {
        const auto twoThreads = [] {
            // Holds both threads until the two have arrived, so that they fail at nearly the same
            // moment and really compete for the report.
            std::barrier start(2);
            const auto fail = [&start](const char* which) {
                start.arrive_and_wait();
                // Hooks are enabled here but none is registered. Either thread may win, so the
                // test counts reports and does not ask for "first" or "second".
                ESS::DoAssert(ESS::ToWide(which), ESS_HERE, true);
            };
            std::thread first(fail, "first");
            std::thread second(fail, "second");
            // The joins keep the barrier alive for the threads that refer to it.
            first.join();
            second.join();
        };
        TestSupport::ExpectDeath(twoThreads, SIGTERM,
                                 AllOf(ContainsTimes("Aborted! ", 1), ContainsTimes("\n* Stack trace *\n", 1)));
    }
}
