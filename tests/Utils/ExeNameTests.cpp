// Utils::ExeName, the command-line splitter and the argument list. The
// executable record exists once per process, so each scenario that makes it
// runs in a process of its own (TestSupport::RunInOwnProcess).

#include "Support/DeathTest.h"
#include "Support/OwnProcess.h"
#include "ProgramArgs.h"
#include "Utils/ArgStringList.h"
#include "Utils/ExeName.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
    using TestSupport::ChildChecks;

    using TestUtils::Argv;
    using TestUtils::ProgramFolder;

    // Copies the arguments for comparison and also reads the entry just past the last one, so
    // `argv` must hold argc + 1 entries. If that entry is not null, an extra marker word is added,
    // which makes the comparison fail and show why.
    std::vector<std::string> ToVector(const Utils::ExeName::CmdLine& cmdLine)
    {
        std::vector<std::string> args(cmdLine.argv, cmdLine.argv + cmdLine.argc);
        if (cmdLine.argv[cmdLine.argc] != nullptr)
        {
            args.push_back("<no terminating null>");
        }
        return args;
    }

    // The three lists are given without the program name. The helper puts the program's path in
    // front of each, because both halves of a split command line keep it as their first argument.
    void SplitsMainCommandLine(const std::vector<std::string>& args, const std::vector<std::string>& expectedMain,
                               const std::vector<std::string>& expectedSplitted, ChildChecks& checks)
    {
        ProgramFolder folder;
        std::vector<std::string> full = {folder.Program()};
        full.insert(full.end(), args.begin(), args.end());
        Argv argv(full);
        Utils::ExeName::Init(argv.argc(), argv.argv(), "{", "}");

        const Utils::ExeName& exe = Utils::ExeName::Instance();
        std::vector<std::string> main = {folder.Program()};
        main.insert(main.end(), expectedMain.begin(), expectedMain.end());
        std::vector<std::string> splitted = {folder.Program()};
        splitted.insert(splitted.end(), expectedSplitted.begin(), expectedSplitted.end());

        checks.ExpectEq(ToVector(exe.MainCmdLine()), main, "main command line");
        checks.ExpectEq(ToVector(exe.SplittedCmdLine()), splitted, "other command line");
        // The raw command line still holds the separator and the arguments on both sides of it, so
        // splitting must not alter what was passed in.
        checks.ExpectEq(ToVector(exe.RawCmdLine()), full, "raw command line");
        const Utils::ArgStringList mainArgs = exe.Args();
        checks.ExpectEq(std::vector<std::string>(mainArgs.begin(), mainArgs.end()), main, "arguments");
        checks.ExpectEq(exe.ExePath().string(), folder.Program(), "path");
        checks.ExpectEq(exe.ExePathRaw(), folder.Program(), "raw path");
    }

    // The counts in brackets include the program name: "a" on one side and "b" on the other give 2
    // each. Every argument is followed by a blank, the last one too.
    void DescribesItself(ChildChecks& checks)
    {
        ProgramFolder folder;
        Argv argv({folder.Program(), "a", "{", "b"});
        Utils::ExeName::Init(argv.argc(), argv.argv(), "{", "}");

        const std::string path = folder.Program();
        // Widens byte by byte, which is right only while the folder's path is plain ASCII.
        const std::wstring program(path.begin(), path.end());
        checks.ExpectEq(Utils::ExeName::Instance().Info(),
                        L"    main[2]: " + program + L" a \n" +
                        L"splitted[2]: " + program + L" b \n" +
                        L"Binary: " + program + L"\n",
                        "Info text");
    }

    // A relative first argument with blanks around it resolves against the
    // current folder.
    void ResolvesRelativePath(ChildChecks& checks)
    {
        ProgramFolder folder;
        // The current folder belongs to the whole process, and the relative argument below means
        // nothing without it, so this has to come before `Init`.
        checks.ExpectEq(chdir(folder.Dir().c_str()), 0, "chdir");
        Argv argv({"  ./prog  "});
        Utils::ExeName::Init(argv.argc(), argv.argv(), "{", "}");
        // The expected path is made canonical too, so that a symbolic link somewhere above the
        // temporary folder does not make the two sides differ.
        checks.ExpectEq(Utils::ExeName::Instance().ExePath().string(),
                        boost::filesystem::canonical(folder.Program()).string(), "resolved path");
        // Leaves the folder before `folder` goes out of scope, so that it is no longer the current
        // one by then.
        checks.ExpectEq(chdir("/"), 0, "chdir back");
    }

    // Only the file-system error counts as the expected outcome; an exception of another type is
    // not caught here.
    void MissingProgramThrows(ChildChecks& checks)
    {
        Argv argv({"no-such-program-here"});
        bool thrown = false;
        try
        {
            Utils::ExeName::Init(argv.argc(), argv.argv(), "{", "}");
        }
        catch (const boost::filesystem::filesystem_error&)
        {
            thrown = true;
        }
        checks.Expect(thrown, "a missing program raises the file-system error");
    }
}

TEST(ExeName, SplitsCommandLineAtSeparators)
{
    using Args = std::vector<std::string>;
    // "{" starts the other command line and "}" ends it. So a { b c gives main "a" and other "b
    // c", while a } b c gives main "b c" and other "a". A second separator of the same kind is an
    // ordinary argument, and with none at all everything belongs to main.
    const struct
    {
        Args args, main, splitted;
    } cases[] = {
        {{"a", "{", "b", "c"}, {"a"}, {"b", "c"}},
        {{"a", "}", "b", "c"}, {"b", "c"}, {"a"}},
        {{"a", "b"}, {"a", "b"}, {}},
        {{"a", "{", "b", "{"}, {"a"}, {"b", "{"}},
        {{"a", "}", "b", "}"}, {"b", "}"}, {"a"}},
        {{}, {}, {}},
    };
    for (const auto& c : cases)
    {
        TestSupport::RunInOwnProcess([&c](ChildChecks& checks)
                                     { SplitsMainCommandLine(c.args, c.main, c.splitted, checks); });
    }
}

TEST(ExeName, InfoListsCommandLinesAndPath)
{
    TestSupport::RunInOwnProcess(DescribesItself);
}

TEST(ExeName, FindsProgramFromRelativeArgument)
{
    TestSupport::RunInOwnProcess(ResolvesRelativePath);
    TestSupport::RunInOwnProcess(MissingProgramThrows);
}

TEST(ExeName, MisuseIsFatal)
{
    // A failed check reports its condition as text, so each case names the exact condition that
    // must have ended the process. SIGTERM alone would not tell one check from another.
    const auto fatal = [](const char* text) { return TestSupport::ContainsInOrder({text}); };
    TestSupport::ExpectDeaths({
        {"instance before init", [] { Utils::ExeName::Instance(); }, SIGTERM, fatal("g_pExeName != 0")},
        {"second init", [] {
             // "/" exists on any system, so the first `Init` can resolve it and the death comes
             // from the second call.
             Argv argv({"/"});
             Utils::ExeName::Init(argv.argc(), argv.argv(), "{", "}");
             Utils::ExeName::Init(argv.argc(), argv.argv(), "{", "}");
         }, SIGTERM, fatal("g_pExeName == 0")},
        {"no arguments", [] {
             Argv argv({});
             Utils::ExeName::Init(0, argv.argv(), "{", "}");
         }, SIGTERM, fatal("argc >= 1")},
    });
}

TEST(CmdLineSplitter, CutsAtSeparatorWord)
{
    // `left` and `right` are what each side must hold, with the program name first in both. In p x
    // SEP y the word SEP is dropped, leaving "p x" and "p y". A separator has to match as a whole
    // word, so "xSEP" stays an argument, and the first argument is not taken as one even when it
    // reads SEP.
    struct Case
    {
        std::vector<std::string> args;
        std::vector<std::string> left;
        std::vector<std::string> right;
    };
    const std::vector<Case> cases = {
        {{"p", "x", "SEP", "y"}, {"p", "x"}, {"p", "y"}},
        {{"p"}, {"p"}, {"p"}},
        {{"p", "SEP"}, {"p"}, {"p"}},
        {{"p", "xSEP", "SEPx"}, {"p", "xSEP", "SEPx"}, {"p"}},
        {{"SEP", "a"}, {"SEP", "a"}, {"SEP"}},
        // A command line from outside never ends the process: only the first
        // separator cuts.
        {{"p", "x", "SEP", "y", "SEP"}, {"p", "x"}, {"p", "y", "SEP"}},
        {{"p", "SEP", "SEP", "SEP"}, {"p"}, {"p", "SEP", "SEP"}},
    };
    for (const Case& c : cases)
    {
        Argv argv(c.args);
        Utils::CmdLineSplitter splitter(argv.argc(), argv.argv(), "SEP");
        EXPECT_EQ(splitter.Left(), c.left);
        EXPECT_EQ(splitter.Right(), c.right);
        // The pointer arrays have one entry more than the strings, for the closing null that an
        // argv needs. The sizes are asserted, not just expected, because the lines below index
        // into the arrays.
        ASSERT_EQ(splitter.LeftArr().size(), c.left.size() + 1);
        ASSERT_EQ(splitter.RightArr().size(), c.right.size() + 1);
        EXPECT_EQ(splitter.LeftArr().back(), nullptr);
        EXPECT_EQ(splitter.RightArr().back(), nullptr);
        for (std::size_t i = 0; i < c.left.size(); ++i)
        {
            EXPECT_EQ(std::string(splitter.LeftArr()[i]), c.left[i]);
        }
    }
}

TEST(ArgStringList, KeepsEveryArgumentInOrder)
{
    // An empty argument must not be dropped, nor one that starts with a dash. The last argument is
    // five bytes of UTF-8.
    Argv argv({"prog", "-psn_0_123", "", "\xC3\xA9t\xC3\xA9"});
    const Utils::ArgStringList args(argv.argc(), argv.argv());
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end()),
              (std::vector<std::string>{"prog", "-psn_0_123", "", "\xC3\xA9t\xC3\xA9"}));
    // Conversion to wide text decodes the bytes: each C3 A9 pair becomes the one character U+00E9,
    // so five bytes turn into three characters.
    EXPECT_EQ(args.ToLocale(), (std::vector<std::wstring>{L"prog", L"-psn_0_123", L"", L"\u00E9t\u00E9"}));
}
