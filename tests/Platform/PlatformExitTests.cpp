// The exit path: the report on the standard error stream, the exit handlers'
// two stages, re-entry, and the plain exits. Every ending runs in a child
// process of its own.

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformExit.h"
#include "Platform/PlatformNotifications.h"
#include "Platform/PlatformShared.h"
#include "Support/DeathTest.h"
#include "Utils/AppExit.h"
#include "Utils/StringUtils.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace
{
    using TestSupport::ContainsInOrder;
    using TestSupport::ContainsTimes;
    using testing::AllOf;
    using testing::HasSubstr;
    using testing::MatchesRegex;
    using testing::Not;

    // Matches times such as "2024-Jan-05 13:07:09", which are always 20 characters long; the time
    // test below cuts out that many.
    const char* const c_timeRegex = "[0-9]{4}-[A-Z][a-z]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}";

    // An exit handler that writes each notice it gets to the standard error
    // stream, and optionally acts on it.
    Utils::NotificationHandle Printer(const std::string& name,
                                      std::function<void (const Platform::ExitInformation&)> action = {})
    {
        // The caller has to keep the returned handle, since releasing it ends the registration.
        // Name and action are captured by value because the handler runs after this function has
        // returned.
        return Platform::SetExitHandle([name, action](const Platform::ExitInformation& info) {
            // Written before the action runs, so the notice is seen even if the action throws or
            // ends the process.
            std::fprintf(stderr, "[%s stage %d text=%s brief=%s sys=%s]\n", name.c_str(), info.m_stage,
                         Utils::WstringToUtf8(info.m_text).c_str(), Utils::WstringToUtf8(info.m_brief).c_str(),
                         info.m_pSysInfo == nullptr ? "null" : "set");
            // Calling an empty std::function would throw, and the default action is empty.
            if (action)
            {
                action(info);
            }
        });
    }

    std::string Notice(const std::string& name, int stage, const std::string& text, const std::string& brief)
    {
        // Has to match the format in Printer character for character. "sys=null" is fixed because
        // these exits pass no system information.
        return "[" + name + " stage " + std::to_string(stage) + " text=" + text + " brief=" + brief + " sys=null]\n";
    }

    // The regular expressions have to match the complete output, so any extra line fails the first
    // two cases. The third shows the narrowing: U+00E9 keeps its byte E9, while U+0141 loses its
    // high part and becomes 41, the letter A.
    TEST(ExitPathDeath, ReportLayoutOnStandardError)
    {
        TestSupport::ExpectDeaths({
            {"header, local time and text, nothing else",
             [] { Platform::ExitWithMessage(L"first line\nsecond line", L"brief", nullptr); }, SIGTERM,
             MatchesRegex(std::string("\n\nAborted! ") + c_timeRegex + "\nfirst line\nsecond line\n")},
            {"an empty text is reported as <no description>",
             [] { Platform::ExitWithMessage(L"", L"", nullptr); }, SIGTERM,
             MatchesRegex(std::string("\n\nAborted! ") + c_timeRegex + "\n<no description>\n")},
            {"the console keeps the low 8 bits of each character",
             [] { Platform::ExitWithMessage(L"caf\u00e9 \u0141!", L"", nullptr); }, SIGTERM,
             HasSubstr("\ncaf\xe9 A!\n")},
        });
    }

    TEST(ExitPathDeath, TimeIsLocalTime)
    {
        // The child runs 14 hours ahead of UTC; the time it prints must lie
        // in the window of this test, shifted by those 14 hours.
        const boost::posix_time::hours ahead(14);
        // The clock counts whole seconds, so one second of slack on each side keeps rounding from
        // failing the comparison.
        const boost::posix_time::ptime before =
            boost::posix_time::second_clock::universal_time() + ahead - boost::posix_time::seconds(1);
        // Shared, because the matcher may be copied on its way to the check and every copy has to
        // write to the same string.
        auto printed = std::make_shared<std::string>();
        // Accepts any output; its real purpose is to bring the child's text back to this test.
        const auto capture = testing::Truly([printed](const std::string& text) {
            *printed = text;
            return true;
        });
        TestSupport::ExpectDeath(
            [] {
                // In this notation the sign is reversed: "XXX-14" is a zone 14 hours ahead of UTC,
                // so 12:00 UTC prints as 02:00 on the next day. It is set in the child, so the
                // test's own zone does not change.
                setenv("TZ", "XXX-14", 1);
                // Makes the C library take up the new TZ value before the time is printed.
                tzset();
                Platform::ExitWithMessage(L"local", L"", nullptr);
            },
            SIGTERM, capture);
        const boost::posix_time::ptime after =
            boost::posix_time::second_clock::universal_time() + ahead + boost::posix_time::seconds(1);

        const std::string marker = "Aborted! ";
        const std::size_t at = printed->find(marker);
        // Without the marker the position would be npos, and the substring below would start at a
        // meaningless place.
        ASSERT_NE(at, std::string::npos) << *printed;
        const boost::posix_time::ptime time =
            boost::posix_time::time_from_string(printed->substr(at + marker.size(), 20));
        EXPECT_LE(before, time);
        EXPECT_LE(time, after);
    }

    // Every handler hears of the exit twice: at stage 0 before the report is written and at stage
    // 1 after it. Both notices carry the same text and brief.
    TEST(ExitPathDeath, HandlersAreNotifiedBeforeAndAfterTheReport)
    {
        TestSupport::ExpectDeaths({
            {"stage 0 then stage 1, each in registration order; released handlers are not called",
             [] {
                 // The handles are locals, but the exit does not return, so their destructors do
                 // not run and the handlers are still registered when the notices go out.
                 const auto a = Printer("A");
                 auto released = Printer("C");
                 const auto b = Printer("B");
                 // C was registered between A and B, so this also shows that taking one out of the
                 // middle keeps the order of the others.
                 released.reset();
                 Platform::ExitWithMessage(L"the text", L"the brief", nullptr);
             },
             SIGTERM,
             AllOf(ContainsInOrder({Notice("A", 0, "the text", "the brief"), Notice("B", 0, "the text", "the brief"),
                                    "\n\nAborted! ", "\nthe text\n", Notice("A", 1, "the text", "the brief"),
                                    Notice("B", 1, "the text", "the brief")}),
                   Not(HasSubstr("[C ")))},
            {"handlers get <no description> for an empty text and the brief unchanged",
             [] {
                 const auto a = Printer("A");
                 Platform::ExitWithMessage(L"", L"", nullptr);
             },
             SIGTERM,
             ContainsInOrder({Notice("A", 0, "<no description>", ""), "\n<no description>\n",
                              Notice("A", 1, "<no description>", "")})},
            {"handlers get the full wide text",
             [] {
                 // Only the console report is narrowed; the handler's text still holds both
                 // characters whole, here printed as UTF-8.
                 const auto a = Printer("A");
                 Platform::ExitWithMessage(L"\u0141\u00e9", L"b", nullptr);
             },
             SIGTERM, HasSubstr(Notice("A", 0, "\u0141\u00e9", "b"))},
            {"a fatal assert passes its report and its expression",
             [] {
                 // The expression itself becomes the brief, and the text is the longer report that
                 // contains it.
                 const auto a = Printer("A");
                 ESS_ASSERT(2 < 1);
             },
             SIGTERM, ContainsInOrder({"[A stage 0 text=Exception \n>>>\n2 < 1\n<<<\n", "brief=2 < 1 sys=null]",
                                       "\n\nAborted! ", "[A stage 1 text=Exception \n>>>\n2 < 1"})},
        });
    }

    TEST(ExitPathDeath, ThrowingHandlerDoesNotStopTheExit)
    {
        // A is registered first and throws at both stages, so B is reached only if the exit path
        // catches the exception and goes on.
        const auto thrower = [](const std::function<void ()>& doThrow) {
            return [doThrow] {
                const auto a = Printer("A", [doThrow](const Platform::ExitInformation&) { doThrow(); });
                const auto b = Printer("B");
                Platform::ExitWithMessage(L"text", L"", nullptr);
            };
        };
        // The same ignored-exception line is expected twice, once after each notice to A.
        const auto completeExit = [](const std::string& line) {
            return ContainsInOrder({Notice("A", 0, "text", ""), line, Notice("B", 0, "text", ""), "\n\nAborted! ",
                                    Notice("A", 1, "text", ""), line, Notice("B", 1, "text", "")});
        };
        // An exception that can describe itself has its text appended. A thrown int has none, so
        // its line ends after "ignored".
        TestSupport::ExpectDeaths({
            {"std::exception", thrower([] { throw std::runtime_error("boom"); }), SIGTERM,
             completeExit("Exception in exit handler, ignored: boom\n")},
            {"the system's own exception",
             thrower([] { ESS_THROW(ESS::Exception, L"own"); }), SIGTERM,
             completeExit("Exception in exit handler, ignored: Exception \n>>>\nown\n<<<\n")},
            {"anything else", thrower([] { throw 7; }), SIGTERM,
             completeExit("Exception in exit handler, ignored\n")},
        });
    }

    // An exit started inside an exit handler writes its own report and "Recursive exit!", then
    // ends the process without calling handlers again, which would otherwise loop. What has been
    // printed by then depends on the stage at which it happens.
    TEST(ExitPathDeath, ReentryReportsOnceMoreWithoutNotifying)
    {
        TestSupport::ExpectDeaths({
            {"a handler that fails at stage 0",
             [] {
                 const auto a = Printer("A", [](const Platform::ExitInformation& info) {
                     // At stage 0 the outer report is not yet written, so the only report is that
                     // of the failed assert, and "outer" shows up just in the notice.
                     if (info.m_stage == 0)
                     {
                         ESS_ASSERT(false);
                     }
                 });
                 Platform::ExitWithMessage(L"outer", L"", nullptr);
             },
             SIGTERM,
             AllOf(ContainsInOrder({Notice("A", 0, "outer", ""), "\n\nAborted! ", ">>>\nfalse\n<<<",
                                    "\n\nRecursive exit!\n"}),
                   ContainsTimes("[A stage", 1), ContainsTimes("Aborted! ", 1))},
            {"a handler that fails at stage 1",
             [] {
                 const auto a = Printer("A", [](const Platform::ExitInformation& info) {
                     // At stage 1 the outer report is already out, so two reports appear, but the
                     // handler still has only its own two notices.
                     if (info.m_stage == 1)
                     {
                         Platform::ExitWithMessage(L"inner", L"", nullptr);
                     }
                 });
                 Platform::ExitWithMessage(L"outer", L"", nullptr);
             },
             SIGTERM,
             AllOf(ContainsInOrder({Notice("A", 0, "outer", ""), "\n\nAborted! ", "\nouter\n",
                                    Notice("A", 1, "outer", ""), "\n\nAborted! ", "\ninner\n",
                                    "\nRecursive exit!\n"}),
                   ContainsTimes("[A stage", 2), ContainsTimes("Recursive exit!", 1))},
        });
    }

    // SIGTERM is a request that a process can survive. The report and both stages have to be
    // complete by then, and the process has to end all the same.
    TEST(ExitPathDeath, ProcessEndsEvenWhenSigtermDoesNotEndIt)
    {
        const auto exitWithHandler = [] {
            const auto a = Printer("A");
            Platform::ExitWithMessage(L"text", L"", nullptr);
        };
        TestSupport::ExpectDeathSurvivingSigterm(
            exitWithHandler, ContainsInOrder({Notice("A", 0, "text", ""), "\ntext\n", Notice("A", 1, "text", "")}));

        TestSupport::ExpectDeath(
            [exitWithHandler] {
                sigset_t set;
                // The set has no defined contents until it is emptied.
                sigemptyset(&set);
                sigaddset(&set, SIGTERM);
                // A blocked SIGTERM stays pending instead of ending the process, so the exit has
                // to go on to SIGABRT. The mask is changed in the child only.
                pthread_sigmask(SIG_BLOCK, &set, nullptr);
                exitWithHandler();
            },
            SIGABRT, ContainsInOrder({"\ntext\n", Notice("A", 1, "text", "")}));
    }

    TEST(ExitPathDeath, PlainExits)
    {
        // The plain exits print nothing and call no handler.
        const auto withHandler = [](void (*exit)()) {
            return [exit] {
                // Registered so that a notice would show up; empty output then proves that none
                // was sent.
                const auto a = Printer("A");
                exit();
            };
        };
        const auto appAbort = withHandler([] { Platform::AppAbort(L"ignored text"); });
        const auto appExit = withHandler([] { Platform::AppExit(); });

        TestSupport::ExpectDeaths({
            {"AppAbort", appAbort, SIGTERM, testing::IsEmpty()},
            {"AppExit", appExit, SIGTERM, testing::IsEmpty()},
        });
        // Both plain exits also have to end a process that SIGTERM does not stop, still without
        // output.
        TestSupport::ExpectDeathSurvivingSigterm(appAbort, testing::IsEmpty());
        TestSupport::ExpectDeathSurvivingSigterm(appExit, testing::IsEmpty());
    }

    // This exit ends with SIGABRT, not SIGTERM, and writes a single line. StrEq compares the
    // complete output, so a notice to the registered handler would fail the first case.
    TEST(ExitPathDeath, UtilsAppExitAbortsWithItsReason)
    {
        // The line number is read once and used for both the location and the expected text, so
        // edits higher up in the file do not break the test.
        const int line = __LINE__; const Utils::CppLocation location(__FILE__, "void f()", line);
        const std::string locationText = std::string(__FILE__) + ":" + std::to_string(line) + " in void f()";
        TestSupport::ExpectDeaths({
            {"reason and location, no exit handler",
             [location] {
                 const auto a = Printer("A");
                 Utils::AppExit(L"bad value", location);
             },
             SIGABRT, testing::StrEq("AppExit, reason: bad value @ " + locationText + "\n")},
            {"reason alone", [] { Utils::AppExit(L"gone"); }, SIGABRT,
             testing::StrEq("AppExit, reason: gone\n")},
        });
    }

    // Makes standard error a pipe whose reader is gone, as a host may leave
    // it; returns a copy of the test's own standard error, for the notices.
    int BreakStandardError()
    {
        // Copied before dup2 replaces the descriptor; afterwards the original stream could not be
        // reached.
        const int copy = dup(STDERR_FILENO);
        int ends[2];
        if (copy < 0 || pipe(ends) != 0) std::abort();
        // With the only reading end closed, a write to the pipe fails with EPIPE, and SIGPIPE is
        // raised, which by default ends the process.
        close(ends[0]);
        dup2(ends[1], STDERR_FILENO);
        // Standard error now holds the writing end, so the second descriptor is not needed.
        close(ends[1]);
        return copy;
    }

    // An exit handler that writes "stage N" for each notice to fd.
    Utils::NotificationHandle StageWriter(int fd)
    {
        return Platform::SetExitHandle([fd](const Platform::ExitInformation& info) {
            const std::string line = "stage " + std::to_string(info.m_stage) + "\n";
            // Uses write on the copied descriptor because the standard error stream no longer
            // reaches the test. If even this fails, the abort changes the ending signal and the
            // test notices.
            if (write(fd, line.data(), line.size()) < 0) std::abort();
        });
    }

    // Losing the report must not cut the exit short. Expecting SIGTERM rules out death by SIGPIPE,
    // and "stage 1" shows that the path went on after the failed write.
    TEST(ExitPathDeath, UnreadStandardErrorDoesNotStopTheExit)
    {
        TestSupport::ExpectDeaths({
            {"both stages and SIGTERM follow the lost report",
             [] {
                 // The argument is evaluated first, so the stream is already broken when the
                 // handler is registered with the copy.
                 const auto a = StageWriter(BreakStandardError());
                 Platform::ExitWithMessage(L"text", L"", nullptr);
             },
             SIGTERM, testing::StrEq("stage 0\nstage 1\n")},
            {"a fatal assert",
             [] {
                 const auto a = StageWriter(BreakStandardError());
                 ESS_ASSERT(false);
             },
             SIGTERM, testing::StrEq("stage 0\nstage 1\n")},
            {"Utils::AppExit still aborts", [] {
                 // The returned copy is dropped, so the reason has no way to the test and the
                 // output is empty; only the signal can be checked.
                 BreakStandardError();
                 Utils::AppExit(L"gone");
             },
             SIGABRT, testing::IsEmpty()},
        });
    }

    TEST(ExitPath, ConsoleTextKeepsTheLowByte)
    {
        struct Case
        {
            std::wstring text;
            std::string expected;
        };
        // The third text has the low bytes FF, 00 and 41. Its expected string needs the explicit
        // length 3, since building it from the literal alone would stop at the zero byte. The last
        // character, 0x1F600, ends in 00 and becomes a single zero byte.
        const Case cases[] = {
            {L"", ""},
            {L"plain ASCII", "plain ASCII"},
            {L"\u00ff\u0100\u0141", std::string("\xff\x00\x41", 3)},
            {std::wstring(1, wchar_t(0x1F600)), std::string(1, '\0')},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(Platform::PlatformShared::ToString(c.text), c.expected);
        }
    }

    TEST(ExitPath, UtilsLocationText)
    {
        EXPECT_EQ(Utils::CppLocation("a.cpp", "void f()", 3).ToString(), "a.cpp:3 in void f()");
        // Without a file name the whole text is empty; line and function are not shown alone.
        EXPECT_EQ(Utils::CppLocation(nullptr, "void f()", 3).ToString(), "");
    }

    // Asks for the registry from two threads and compares addresses; an instance per thread would
    // give two different ones, and handlers set on one thread would be missed on another.
    TEST(ExitPath, NotificationsRegistryIsOnePerProcess)
    {
        Platform::NotificationsRegistry* fromOtherThread = nullptr;
        // The join comes first for two reasons: the pointer has to be written before it is read,
        // and destroying a thread that is still joinable ends the process.
        std::thread([&fromOtherThread] { fromOtherThread = &Platform::Notifications(); }).join();
        EXPECT_EQ(&Platform::Notifications(), fromOtherThread);
    }
}
