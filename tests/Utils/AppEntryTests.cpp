// The registry of named entries: which entry AppEntryRun picks for a command
// line, with which arguments, what it prints for help and unknown names, and
// how a failing entry or a duplicate name ends the process. The executable
// record and the deferred initialisers exist once per process, so every case
// runs in a process of its own.

#include "ProgramArgs.h"
#include "Support/DeathTest.h"
#include "Support/OwnProcess.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/AppEntry.h"
#include "Utils/DelayInit.h"
#include "Utils/ExeName.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using TestSupport::ChildChecks;
    using Args = std::vector<std::string>;

    // What the last entry that ran was called with.
    struct LastRun
    {
        // Stays empty when no entry ran, which the help and unknown-name cases check for.
        std::string entry;
        Args args;
    };
    LastRun g_lastRun;

    Utils::AppEntryItem::RunFn Recorder(const std::string& entry, int result)
    {
        // Captures copies, because the returned function outlives this call and its reference
        // parameter. Each entry gets its own result, so the value AppEntryRun returns also tells
        // which one ran.
        return [entry, result](const Utils::ArgStringList& args)
        {
            g_lastRun = {entry, Args(args.begin(), args.end())};
            return result;
        };
    }

    const Utils::AppEntryItem g_app("app", Recorder("app", 3), false);
    const Utils::AppEntryItem g_echo("echo", Recorder("echo", 7), true);
    const Utils::AppEntryItem g_thrower(
        "thrower", [](const Utils::ArgStringList&) -> int { throw std::runtime_error("entry failed on purpose"); },
        true);

    // Collects what is written to std::cout while it lives.
    class CoutCapture
    {
    public:
        // Installs the buffer of m_text in std::cout and keeps the one it replaces. Members are
        // initialised in declaration order, so m_text must stay declared before m_old.
        CoutCapture() : m_old(std::cout.rdbuf(m_text.rdbuf())) {}
        // The old buffer goes back before m_text is destroyed; std::cout would otherwise write
        // into a dead buffer.
        ~CoutCapture() { std::cout.rdbuf(m_old); }

        std::string Text() const { return m_text.str(); }

    private:
        std::ostringstream m_text;
        std::streambuf* m_old;
    };

    // Starts the process as the start frame does: the executable record from
    // the program and args, then the deferred initialisers.
    void StartWith(const TestUtils::ProgramFolder& folder, const Args& args)
    {
        // The program's path takes the place of argv[0], so the args begin at index 1 as in a real
        // start.
        Args full = {folder.Program()};
        full.insert(full.end(), args.begin(), args.end());
        TestUtils::Argv argv(full);
        // The braces mark off a part of the command line that entries do not see: for x { /entry
        // echo the entry gets only x.
        Utils::ExeName::Init(argv.argc(), argv.argv(), "{", "}");
        Utils::DelayInitHost::Inst().DoInit();
    }

    const std::string c_list = "\nRegistered items:\n    app\n    echo\n    entry_help\n    thrower\n";
    // Built from c_list, which must therefore stay defined above it in this file.
    const std::string c_help = "Use: application.exe /entry <item name> [item params]\n" + c_list;
}

TEST(AppEntry, RunsTheEntryTheCommandLineChooses)
{
    // The name is the default entry, used unless debug mode is on and /entry is followed by a
    // name. With "/entry echo y", debug mode runs echo with {y} and returns 7; otherwise app gets
    // all three words and returns 3. An empty name prints the help and gives 0, an unknown one
    // prints the list and gives -1.
    const struct
    {
        std::string what;
        Args args;
        std::string name;
        bool debugMode;
        int result;
        std::string ranEntry;
        Args ranArgs;
        std::string output;
    } cases[] = {
        {"default entry", {"a", "b"}, "app", false, 3, "app", {"a", "b"}, ""},
        {"/entry in debug mode", {"/entry", "echo", "y"}, "app", true, 7, "echo", {"y"}, ""},
        {"/entry outside debug mode", {"/entry", "echo", "y"}, "app", false, 3, "app", {"/entry", "echo", "y"}, ""},
        {"/entry without a name", {"/entry"}, "app", true, 3, "app", {"/entry"}, ""},
        {"only the main command line", {"x", "{", "/entry", "echo"}, "app", true, 3, "app", {"x"}, ""},
        {"/entry with an empty name", {"/entry", ""}, "app", true, 0, "", {}, c_help},
        {"empty default name", {}, "", false, 0, "", {}, c_help},
        {"unknown name", {"q"}, "nope", false, -1, "", {}, "AppEntry: can't found item nope\n" + c_list},
        {"names are case-sensitive", {"/entry", "Echo"}, "app", true, -1, "", {},
         "AppEntry: can't found item Echo\n" + c_list},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestSupport::RunInOwnProcess([&c](ChildChecks& checks)
        {
            const TestUtils::ProgramFolder folder;
            StartWith(folder, c.args);
            int result = 0;
            std::string output;
            {
                CoutCapture capture;
                result = Utils::AppEntryRun(c.name, c.debugMode);
                output = capture.Text();
            }
            checks.ExpectEq(result, c.result, "result");
            checks.ExpectEq(g_lastRun.entry, c.ranEntry, "entry that ran");
            checks.ExpectEq(g_lastRun.args, c.ranArgs, "its arguments");
            checks.ExpectEq(output, c.output, "standard output");
        });
    }
}

TEST(AppEntry, FailuresEndTheProcess)
{
    TestSupport::ExpectDeaths({
        {"an entry that throws", [] {
             const TestUtils::ProgramFolder folder;
             StartWith(folder, {});
             Utils::AppEntryRun("thrower", false);
         }, SIGTERM, TestSupport::ContainsInOrder({"Halt on unexpected exception at location Utils::AppEntry::Run",
                                                   "entry failed on purpose"})},
        {"deferred initialisers run again after an exception", [] {
             Utils::DelayInitHost& host = Utils::DelayInitHost::Inst();
             // Static, so the callback can use it without a capture. The first DoInit finds 0 and
             // throws, the second finds 1 and passes.
             static int attempts = 0;
             host.Register([] { if (attempts++ == 0) throw std::runtime_error("not ready"); }, 1);
             try
             {
                 host.DoInit();
             }
             catch (const std::runtime_error&)
             {
             }
             host.DoInit();
             // Reaching this line is the success: the case needs a death with this text. If the
             // second DoInit registered the entries again, the process would end earlier with the
             // duplicate message instead.
             ESS_HALT(L"each entry registered once");
         }, SIGTERM, TestSupport::ContainsInOrder({"each entry registered once"})},
        {"a name registered twice", [] {
             // g_echo already holds this name. The item is a local that stays alive through
             // DoInit.
             const Utils::AppEntryItem again("echo", Recorder("again", 0), false);
             Utils::DelayInitHost::Inst().DoInit();
         }, SIGTERM, TestSupport::ContainsInOrder({"Duplicate AppEntry item: echo"})},
    });
}
