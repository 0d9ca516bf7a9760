// The Qt message hook chain. Its dispatcher stays installed in Qt for the
// life of the process, so this is an executable of its own, and the
// scenarios that need a process without a dispatcher (or with a handler
// installed before it) run in a fresh child process each.

#include "Utils/QtMsgHandler.h"

#include "Support/DeathTest.h"
#include "Support/Journal.h"

#include <QLoggingCategory>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Utils::QtMsgHandler;
    using HookResult = QtMsgHandler::HookResult;

    // What one hook saw, as "name:text" entries in call order across hooks.
    class Journal : public TestSupport::Journal
    {
    public:
        // The callback keeps a pointer to this journal, so the journal must outlive the hook. The
        // tests declare it first, and locals are destroyed in reverse order.
        QtMsgHandler::CallbackFn Hook(const std::string& name, HookResult result)
        {
            return [this, name, result](const QtMsgHandler::Msg& msg) {
                Add(name + ":" + msg.m_text.toStdString());
                return result;
            };
        }
    };

    void Emit(const char* text)
    {
        // The text goes through "%s" so that a percent sign in it is not taken as a format.
        QMessageLogger().warning("%s", text);
    }

    // Runs the scenario in a fresh child process; the child exits 0 when the
    // scenario reports no problem, else prints the problem and exits 1.
    void InFreshProcess(const std::function<std::string()>& scenario,
                        const testing::Matcher<const std::string&>& stderrMatcher = testing::_)
    {
        // What the block installs in Qt ends with the child. A failed EXPECT in there would not
        // reach the parent's results, so the problem travels as text and exit code. std::_Exit
        // skips static destructors and need not flush streams, hence the explicit flush.
        EXPECT_EXIT(
            {
                const std::string problem = scenario();
                std::fputs(problem.c_str(), stderr);
                std::fflush(stderr);
                std::_Exit(problem.empty() ? 0 : 1);
            },
            testing::ExitedWithCode(0), stderrMatcher);
    }

    std::string Expect(bool ok, const std::string& what)
    {
        // Success is an empty string, so several checks can be joined with + and the scenario
        // passes only if all of them hold.
        return ok ? std::string() : "failed: " + what + "\n";
    }

    // The handler a scenario installs before the dispatcher exists.
    std::vector<std::string>& PreviousHandlerSaw()
    {
        // Qt takes a plain function pointer as handler, which can't capture anything, so the
        // record has to be static.
        static std::vector<std::string> seen;
        return seen;
    }

    void PreviousHandler(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        PreviousHandlerSaw().push_back(text.toStdString());
    }

    TEST(QtMsgHandlerProcess, WithoutHooksQtUsesItsDefaultHandler)
    {
        // No QtMsgHandler is created in this child, so the text on stderr comes from Qt itself.
        InFreshProcess([] {
            Emit("reaches the default handler");
            return std::string();
        }, testing::HasSubstr("reaches the default handler"));
    }

    TEST(QtMsgHandlerProcess, PreviousHandlerOnlyWhileNoHookIsRegistered)
    {
        InFreshProcess([] {
            // Has to come before the first QtMsgHandler: the dispatcher can hand messages back
            // only to a handler that was installed when it took over.
            qInstallMessageHandler(&PreviousHandler);
            Journal journal;
            Emit("before");
            {
                // The inner scope ends the registration. While it lasts, the previous handler gets
                // nothing, although this hook returns Continue: that result passes a message to
                // later hooks, not to the handler before the dispatcher.
                QtMsgHandler hook(journal.Hook("A", HookResult::Continue));
                Emit("during");
            }
            Emit("after");
            {
                // Registering again after the chain was empty shuts out the previous handler once
                // more, so "again" is missing from its list.
                QtMsgHandler hook(journal.Hook("B", HookResult::Stop));
                Emit("again");
            }
            return Expect(PreviousHandlerSaw() == std::vector<std::string>{"before", "after"}, "previous handler") +
                   Expect(journal.Entries() == std::vector<std::string>{"A:during", "B:again"}, "hooks");
        });
    }

    TEST(QtMsgHandler, HooksSeeMessagesInRegistrationOrder)
    {
        Journal journal;
        QtMsgHandler a(journal.Hook("A", HookResult::Continue));
        QtMsgHandler b(journal.Hook("B", HookResult::Continue));
        {
            // Registered last and gone at the closing brace, so it sees "1" but not "2".
            QtMsgHandler c(journal.Hook("C", HookResult::Continue));
            Emit("1");
        }
        Emit("2");
        EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"A:1", "B:1", "C:1", "A:2", "B:2"}));
    }

    TEST(QtMsgHandler, AHookThatStopsHidesTheMessageFromLaterHooks)
    {
        Journal journal;
        // Held by pointer so that it can be removed before the hooks registered after it.
        auto b = std::make_unique<QtMsgHandler>(journal.Hook("B", HookResult::Continue));
        QtMsgHandler stop(journal.Hook("S", HookResult::Stop));
        QtMsgHandler c(journal.Hook("C", HookResult::Continue));
        Emit("1");
        // Removing the first hook leaves the order of the rest intact: S still comes before C and
        // still hides the second message from it.
        b.reset();
        Emit("2");
        EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"B:1", "S:1", "S:2"}));
    }

    TEST(QtMsgHandler, MessageKindsAndTexts)
    {
        std::vector<std::pair<QtMsgType, std::string>> seen;
        QtMsgHandler hook([&seen](const QtMsgHandler::Msg& msg) {
            seen.emplace_back(msg.m_type, msg.m_text.toStdString());
            return HookResult::Stop;
        });
        // The hook receives the finished text, "d1", not the pattern and its arguments. The fatal
        // kind is left out because QMessageLogger::fatal ends the process.
        QMessageLogger().debug("d%d", 1);
        QMessageLogger().info("i");
        QMessageLogger().warning("w");
        // The two bytes are one UTF-8 character; they are decoded into the QString and encoded
        // back by toStdString.
        QMessageLogger().critical("c \xD0\x96");
        const std::vector<std::pair<QtMsgType, std::string>> expected = {
            {QtDebugMsg, "d1"}, {QtInfoMsg, "i"}, {QtWarningMsg, "w"}, {QtCriticalMsg, "c \xD0\x96"}};
        EXPECT_EQ(seen, expected);
    }

    TEST(QtMsgHandler, LocationAndCategoryFromTheContext)
    {
        std::vector<std::pair<std::string, std::string>> seen;
        QtMsgHandler hook([&seen](const QtMsgHandler::Msg& msg) {
            seen.emplace_back(msg.Location().toStdString(), msg.Category().toStdString());
            return HookResult::Stop;
        });

        const QLoggingCategory category("zev.test");
        // Location joins "file:line" and the function with a space and drops what is missing.
        // Without a file the line number goes too, so the fourth message gives just "g()" and the
        // second an empty text. A logger that names no category reports "default".
        QMessageLogger("unit", 12, "f()").warning("x");
        QMessageLogger(nullptr, 0, nullptr).warning("x");
        QMessageLogger("unit", 7, nullptr).warning("x");
        QMessageLogger(nullptr, 0, "g()").warning("x");
        QMessageLogger("unit", 3, "h()", category.categoryName()).warning("x");
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"unit:12 f()", "default"}, {"", "default"}, {"unit:7", "default"}, {"g()", "default"},
            {"unit:3 h()", "zev.test"}};
        EXPECT_EQ(seen, expected);

        // A context built by hand has a null category, unlike one from QMessageLogger, and yields
        // an empty string. The extra parentheses below keep the commas in the braces from
        // splitting the macro's arguments.
        QMessageLogContext noCategory;
        EXPECT_EQ((QtMsgHandler::Msg{QtWarningMsg, &noCategory, QString()}.Category()), QString());
    }

    // Qt 5.15 keeps a handler from being re-entered on one thread: a message
    // emitted inside a hook is printed by Qt itself, and the hook goes on.
    TEST(QtMsgHandlerProcess, AMessageEmittedInsideAHookGoesToQtsOwnOutput)
    {
        InFreshProcess([] {
            Journal journal;
            QtMsgHandler hook([&journal](const QtMsgHandler::Msg& msg) {
                journal.Add("enter " + msg.m_text.toStdString());
                // Only the outer message emits another, so the hook would not recurse without end
                // even if it were entered again. The journal shows that the inner text never
                // reaches it.
                if (msg.m_text == "outer") Emit("nested message");
                journal.Add("leave " + msg.m_text.toStdString());
                return HookResult::Continue;
            });
            Emit("outer");
            return Expect(journal.Entries() == std::vector<std::string>{"enter outer", "leave outer"}, "hook calls");
        }, testing::HasSubstr("nested message"));
    }

    TEST(QtMsgHandler, AHookMayRegisterAnotherOnItsThread)
    {
        Journal journal;
        // Declared before the hook whose callback refers to it, so it is still alive for as long
        // as that hook can run.
        std::unique_ptr<QtMsgHandler> added;
        QtMsgHandler first([&](const QtMsgHandler::Msg& msg) {
            journal.Add("first:" + msg.m_text.toStdString());
            // Registers in the middle of a dispatch on the same thread, which must neither block
            // nor disturb the walk over the hooks. The new hook starts with the next message:
            // there is "added:2" but no "added:1". The test on the pointer keeps it to one
            // registration.
            if (!added) added = std::make_unique<QtMsgHandler>(journal.Hook("added", HookResult::Continue));
            return HookResult::Continue;
        });
        Emit("1");
        Emit("2");
        added.reset();
        EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"first:1", "first:2", "added:2"}));
    }

    TEST(QtMsgHandler, MessagesOfOtherThreadsRunTheHooksThere)
    {
        Journal journal;
        std::thread::id hookThread;
        QtMsgHandler hook([&](const QtMsgHandler::Msg& msg) {
            hookThread = std::this_thread::get_id();
            journal.Add(msg.m_text.toStdString());
            return HookResult::Continue;
        });
        std::thread emitter([] { Emit("from a thread"); });
        // Read before the join, because a joined thread object no longer has the id.
        const std::thread::id emitterId = emitter.get_id();
        // The join also orders the hook's writes before the checks below, so hookThread needs no
        // lock of its own.
        emitter.join();
        EXPECT_EQ(hookThread, emitterId);
        EXPECT_EQ(journal.Entries(), std::vector<std::string>{"from a thread"});
    }

    TEST(QtMsgHandler, AnExceptionOfAHookReachesTheEmitterAndReleasesTheLock)
    {
        Journal journal;
        QtMsgHandler thrower([](const QtMsgHandler::Msg& msg) -> HookResult {
            if (msg.m_text == "throw") throw std::runtime_error("hook failed");
            return HookResult::Continue;
        });
        // Comes after the thrower, so "throw" never gets to it: the exception leaves the dispatch
        // at the hook that raised it.
        QtMsgHandler later(journal.Hook("L", HookResult::Continue));

        EXPECT_THROW(Emit("throw"), std::runtime_error);

        // Another thread can dispatch: this thread holds the lock no more.
        std::thread emitter([] { Emit("next"); });
        // If the lock were still held, this join would never return. A second thread is needed to
        // see that, since a lock its owner may take again would let this one through.
        emitter.join();
        EXPECT_EQ(journal.Entries(), std::vector<std::string>{"L:next"});
    }

    TEST(QtMsgHandlerDeathTest, MisuseIsFatal)
    {
        // An empty function is refused at registration, not at the first message. A null context
        // is fatal in both getters, whereas a context with a null category is valid input.
        TestSupport::ExpectDeaths({
            {"empty function", [] { QtMsgHandler hook{QtMsgHandler::CallbackFn()}; }, SIGTERM,
             testing::HasSubstr("pOwner && fn")},
            {"location without context", [] { QtMsgHandler::Msg{QtWarningMsg, nullptr, QString()}.Location(); },
             SIGTERM, testing::HasSubstr("m_pContext != 0")},
            {"category without context", [] { QtMsgHandler::Msg{QtWarningMsg, nullptr, QString()}.Category(); },
             SIGTERM, testing::HasSubstr("m_pContext != 0")},
        });
    }
}
