// The start frame: the order of its steps, the banner, the two hooks that
// turn exceptions and Qt messages into records, the loading stages, and
// AppStart choosing the named entry. The executable record, the deferred
// initialisers and the hooks exist once per process, so every scenario runs
// in a process of its own.

#include "ProgramScenario.h"

#include "AppUtils/AppStart.h"
#include "ESS/ErrorsSubsystem.h"
#include "ESS/Exceptions.h"
#include "Support/DeathTest.h"
#include "Support/DeathTestFolder.h"
#include "Support/OwnProcess.h"
#include "Utils/AppEntry.h"
#include "Utils/DelayInit.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/LogCapture.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <boost/make_shared.hpp>

#include <QLoggingCategory>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using TestAppUtils::ProgramScenario;
    using TestSupport::ChildChecks;

    // What the deferred initialisers saw when they ran, in their order.
    std::vector<std::string> g_initTrace;

    // Builds one trace entry from the initialiser's name, whether the executable record exists
    // yet, and the value of QT_BEARER_POLL_TIMEOUT. A run at the right moment gives "early exe
    // -1"; one before the executable record would show "no-exe", and one before the environment is
    // set would end in "unset".
    void TraceInit(const std::string& name)
    {
        const char* bearer = std::getenv("QT_BEARER_POLL_TIMEOUT");
        g_initTrace.push_back(name + (Utils::ExeName::IsInitialized() ? " exe" : " no-exe") +
                              (bearer != nullptr ? std::string(" ") + bearer : std::string(" unset")));
    }

    void LateInit() { TraceInit("late"); }
    void EarlyInit() { TraceInit("early"); }
    // The late functor is declared first but has the higher number. The order early, late in the
    // trace therefore has to come from the priorities -5 and 5, not from the order of declaration.
    Utils::DelayInit::Functor g_late(LateInit, 5);
    Utils::DelayInit::Functor g_early(EarlyInit, -5);

    // The result tells both which entry ran and how many arguments reached it: two arguments give
    // 42, one gives 41, while "other" gives a plain 7.
    const Utils::AppEntryItem g_app("app", [](const Utils::ArgStringList& args) { return int(args.size()) + 40; },
                                    false);
    const Utils::AppEntryItem g_other("other", [](const Utils::ArgStringList&) { return 7; }, true);

    // The INonTraceable base is what sets this class apart from ESS::Exception: the hook test
    // throws both and expects no record for this one.
    class QuietError : public ESS::Exception, public ESS::INonTraceable
    {
    public:
        using ESS::Exception::Exception;
    };

    // Every record the process root writes from now on.
    boost::shared_ptr<LogTest::CaptureFormatter> Capture()
    {
        // The formatter is shared between the new direction and the caller, so a test can go on
        // reading its records after the directions have been changed.
        auto formatter = boost::make_shared<LogTest::CaptureFormatter>();
        ZevLogV2::Instance().ChangeDirections([&formatter](ZevLogV2::LogDirections& dirs)
        {
            dirs.Add(LogTest::MakeDirection("capture", formatter, boost::make_shared<LogTest::CaptureDevice>()));
        });
        // Whatever was recorded while the direction was being added is dropped, so that tests can
        // count records from zero.
        formatter->records.clear();
        return formatter;
    }

    // The texts of the records of one node (and tag, when given).
    std::vector<std::wstring> Texts(const LogTest::CaptureFormatter& capture, const std::string& path,
                                    const std::string& tag = "")
    {
        std::vector<std::wstring> texts;
        for (const ZevLogV2::LogRecord& record : capture.records)
        {
            // The path must match exactly, so records of child nodes are left out. An empty tag
            // lets records of any tag through, which the "no record after the holder" checks rely
            // on.
            if (record.m_path == path && (tag.empty() || record.m_tagName == tag)) texts.push_back(record.m_text);
        }
        return texts;
    }

    // The folder is made before the child process starts and outlives it. The ProgramScenario is
    // made inside the child and lives until the body returns, so the body may keep its reference
    // only that long.
    void RunScenario(const std::function<void(const ProgramScenario&, ChildChecks&)>& body)
    {
        const TestSupport::DeathTestFolder folder;
        TestSupport::RunInOwnProcess([&](ChildChecks& checks) { body(ProgramScenario(folder.File("p")), checks); });
    }

    // The pointers lead into the strings of args, so args must outlive the result and must not be
    // changed after the call. The closing null follows the argv convention and is not part of the
    // argument count passed beside it.
    std::vector<char*> Argv(std::vector<std::string>& args)
    {
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        return argv;
    }
}

// Checks the whole start from one capture: the initialisers' trace, the environment variable, the
// "main()" record and the banner.
TEST(StartFrame, StartsInOrder)
{
    RunScenario([](const ProgramScenario& program, ChildChecks& checks)
    {
        // The capture is set up before the start, because the banner and "main()" are written
        // during it. The hook and stage tests below capture after the start instead, to see their
        // own records alone.
        const auto capture = Capture();
        std::vector<std::string> args = {program.Program()};
        auto argv = Argv(args);
        const auto holder = AppStartWithAsyncDest(1, argv.data());

        // The trace is filled by g_early and g_late. Both entries must say "exe" and "-1", so the
        // executable record and the variable have to be in place before the first initialiser
        // runs.
        checks.ExpectEq(g_initTrace, (std::vector<std::string>{"early exe -1", "late exe -1"}),
                        "deferred initialisers after the executable record and the environment, by priority");
        checks.ExpectEq(std::string(std::getenv("QT_BEARER_POLL_TIMEOUT")), std::string("-1"), "environment");
        checks.ExpectEq(Texts(*capture, "R.Loading", "Info"), std::vector<std::wstring>{L"main()"}, "main()");

        const std::string program8 = program.Program();
        // Widens the path char by char, which gives the right text for ASCII paths.
        const std::wstring path(program8.begin(), program8.end());
        // The banner is six records: an empty one, a rule of 36 dashes, another empty one, the
        // start line, the arguments with the binary, and a last empty one. With no further
        // arguments, main and splitted each list the program path alone.
        const std::vector<std::wstring> banner = {
            L"", std::wstring(36, L'-'), L"", L" Started...",
            L"ARGS:\n    main[1]: " + path + L" \nsplitted[1]: " + path + L" \nBinary: " + path + L"\n", L""};
        // Other records may stand on this node before the banner, so the size is checked first and
        // then the last six records are compared.
        const std::vector<std::wstring> early = Texts(*capture, "R.UtilsDebugLog");
        checks.Expect(early.size() >= banner.size(), "banner written");
        if (early.size() >= banner.size())
        {
            // The size test above keeps end() - banner.size() inside the vector.
            const std::vector<std::wstring> tail(early.end() - banner.size(), early.end());
            // A copy is needed because its fourth line may be replaced by the text actually
            // written. A start line with a time in front cannot be predicted, so it is accepted
            // when it contains ": Started...".
            std::vector<std::wstring> expected = banner;
            // Only " Started..." carries the time, before the redirect.
            if (tail[3] != expected[3] && tail[3].find(L": Started...") != std::wstring::npos) expected[3] = tail[3];
            checks.ExpectEq(tail, expected, "banner lines");
        }
    });
}

// The hook writes its record when the exception is thrown, so the exceptions can be caught and
// dropped on the spot and still be counted.
TEST(StartFrame, ExceptionHookLogsOnEss)
{
    RunScenario([](const ProgramScenario& program, ChildChecks& checks)
    {
        std::vector<std::string> args = {program.Program()};
        auto argv = Argv(args);
        // Not const, unlike in the other tests that keep the holder to the end: the test resets it
        // to see the hook go.
        auto holder = AppStartWithAsyncDest(1, argv.data());
        const auto capture = Capture();

        try { ESS_THROW(ESS::Exception, L"traced failure"); } catch (const ESS::Exception&) {}
        try { ESS_THROW(QuietError, L"quiet failure"); } catch (const ESS::Exception&) {}
        const std::vector<std::wstring> records = Texts(*capture, "R.ESS", "Error");
        // Two exceptions were thrown, but the quiet one leaves no record, so exactly one is
        // expected. Its text is then checked to be that of the traced one.
        checks.ExpectEq(records.size(), std::size_t(1), "one record");
        if (!records.empty()) checks.Expect(records[0].find(L"traced failure") != std::wstring::npos, "its text");

        holder.reset();
        try { ESS_THROW(ESS::Exception, L"after the holder"); } catch (const ESS::Exception&) {}
        // The capture is still in place and still holds the first record, so a count of 1 means
        // that the third throw added nothing.
        checks.ExpectEq(Texts(*capture, "R.ESS").size(), std::size_t(1), "no record after the holder");
    });
}

// Covers how a message's category and source position become text, the level test, and the removal
// of the hook with the holder.
TEST(StartFrame, QtHookLogsOnQtMsg)
{
    RunScenario([](const ProgramScenario& program, ChildChecks& checks)
    {
        std::vector<std::string> args = {program.Program()};
        auto argv = Argv(args);
        auto holder = AppStartWithAsyncDest(1, argv.data());
        const auto capture = Capture();

        // These three messages cover the forms of the text. A named category is put in front as
        // "[net] " and a known position is added as " @ file.cpp:12 void f()". Without a context
        // the message stands alone, and the category "default" gets no prefix.
        QMessageLogger("file.cpp", 12, "void f()", "net").warning("with context");
        QMessageLogger().warning("plain");
        QMessageLogger(nullptr, 0, nullptr, "default").critical("default category");
        checks.ExpectEq(Texts(*capture, "R.QtMsg", "QtWarning"),
                        (std::vector<std::wstring>{L"[net] with context @ file.cpp:12 void f()", L"plain"}),
                        "warnings");
        checks.ExpectEq(Texts(*capture, "R.QtMsg", "QtCritical"), std::vector<std::wstring>{L"default category"},
                        "critical");

        // At level 2 the node still takes critical messages but drops debug ones.
        ZevLogV2::Instance().SetLogLevels("R.QtMsg = 2");
        // Clearing the earlier warnings and the critical record leaves "active" as the one text
        // expected on the node, with any tag.
        capture->records.clear();
        QMessageLogger().debug("inactive");
        QMessageLogger().critical("active");
        checks.ExpectEq(Texts(*capture, "R.QtMsg"), std::vector<std::wstring>{L"active"}, "level test");

        holder.reset();
        QMessageLogger().critical("after the holder");
        // The one record is still "active" from the level test; the message sent after the reset
        // must not add a second.
        checks.ExpectEq(Texts(*capture, "R.QtMsg").size(), std::size_t(1), "no record after the holder");
    });
}

// A stage that ends normally leaves one timed record; a stage that throws passes its exception to
// the caller and leaves none at "Info".
TEST(StartFrame, LoadingStages)
{
    RunScenario([](const ProgramScenario& program, ChildChecks& checks)
    {
        std::vector<std::string> args = {program.Program()};
        auto argv = Argv(args);
        const auto holder = AppStartWithAsyncDest(1, argv.data());
        const auto capture = Capture();

        bool ran = false;
        AppUtils::LoadingStage("config", [&ran] { ran = true; });
        bool thrown = false;
        try
        {
            AppUtils::LoadingStage("broken", [] { throw std::runtime_error("stage failed"); });
        }
        catch (const std::runtime_error&)
        {
            thrown = true;
        }
        checks.Expect(ran && thrown, "stages ran; the exception passed");
        const auto texts = Texts(*capture, "R.Loading", "Info");
        // Two stages were started, but the broken one threw, so the single record belongs to
        // "config".
        checks.ExpectEq(texts.size(), std::size_t(1), "one record");
        if (!texts.empty())
        {
            // rfind with position 0 is a test for a prefix. The measured time differs from run to
            // run, so only the text before it and the unit " ms" are checked.
            checks.Expect(texts[0].rfind(L"state 'config' time ", 0) == 0 && texts[0].find(L" ms") != std::wstring::npos,
                          "stage record");
        }
    });
}

TEST(StartFrame, AppStartRunsTheNamedEntry)
{
    // Each row gives the arguments after the program name, whether the debug marker exists, and
    // the expected result. Without debug mode "/entry other" is just two arguments for "app", so
    // 40 + 2 = 42; with it "other" runs and gives 7. In the last row one of the three words
    // reaches "app", giving 41.
    const struct
    {
        std::vector<std::string> args;
        bool debug;
        int result;
    } cases[] = {
        {{"a", "b"}, false, 42},
        {{"/entry", "other"}, false, 42},
        {{"/entry", "other"}, true, 7},
        {{"x", "}", "y"}, false, 41},
    };
    const TestSupport::DeathTestFolder folder;
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        const auto& c = cases[i];
        TestSupport::RunInOwnProcess([&](ChildChecks& checks)
        {
            // Each case has a folder named by its index. In a shared folder the debug.mode file of
            // the third case would still be there for the fourth.
            const ProgramScenario program(folder.File(std::to_string(i)));
            // The marker is an empty file beside "prog"; its presence alone counts. It has to
            // exist before AppStart is called.
            if (c.debug) Utils::StringToFile(program.File("debug.mode"), "");
            std::vector<std::string> args = {program.Program()};
            args.insert(args.end(), c.args.begin(), c.args.end());
            auto argv = Argv(args);
            checks.ExpectEq(AppStart(int(args.size()), argv.data()), c.result, "entry result");
        });
    }
}

// Each row holds a name, a body that must end its process with SIGTERM, and the text of the failed
// condition to be found in the output.
TEST(StartFrame, MisuseIsFatal)
{
    const TestSupport::DeathTestFolder folder;
    TestSupport::ExpectDeaths({
        {"a second start", [&] {
             const ProgramScenario program(folder.File("twice"));
             std::vector<std::string> args = {program.Program()};
             auto argv = Argv(args);
             const auto first = AppStartWithAsyncDest(1, argv.data());
             // The first holder is still alive here, and the executable record it made is what the
             // second start trips over.
             const auto second = AppStartWithAsyncDest(1, argv.data());
         }, SIGTERM, TestSupport::ContainsInOrder({"g_pExeName == 0"})},
        {"a Qt message to the hook before the start", [] { TestQtLogHook(); }, SIGTERM,
         TestSupport::ContainsInOrder({"g_qtTags"})},
        {"a stage without a name", [] { AppUtils::LoadingStage("", [] {}); }, SIGTERM,
         TestSupport::ContainsInOrder({"!name.empty() && f"})},
    });
}

// Uses Start() and DoInit() in place of the whole frame, so the change of mode can be put down to
// these two steps.
TEST(StartFrame, TheLogRootLearnsTheDebugModeFromTheDeferredInitialisers)
{
    const TestSupport::DeathTestFolder folder;
    for (const bool debug : {false, true})
    {
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks)
        {
            const TestAppUtils::ProgramScenario program(folder.File(debug ? "debug" : "plain"));
            if (debug) Utils::StringToFile(program.File("debug.mode"), "");
            // This must hold in both passes: with the marker already in the folder, the mode still
            // stays off until the initialisers have run.
            checks.Expect(!ZevLogV2::Instance().DebugMode(), "off before the frame starts");
            program.Start();
            Utils::DelayInitHost::Inst().DoInit();
            checks.ExpectEq(ZevLogV2::Instance().DebugMode(), debug, "after the deferred initialisers");
            checks.Finish();
        });
    }
}
