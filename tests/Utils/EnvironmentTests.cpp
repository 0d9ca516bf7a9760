// Reading and dumping the environment, and the library path of a launched
// process (UpdateEnvByLaunchPath).

#include "ProgramArgs.h"
#include "Support/OwnProcess.h"
#include "Utils/Environment.h"

#include <boost/filesystem/operations.hpp>
#include <optional>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// The environment is a list of NAME=value strings closed by a null pointer, so assigning this one
// pointer swaps all the variables that later reads in the process see.
extern char** environ;

namespace
{
    using TestSupport::ChildChecks;
    namespace fs = boost::filesystem;

    // The environment with an entry without "=", a value holding "=" and a
    // name given twice; the process's own environment is replaced, so each
    // use runs in a process of its own.
    void UseCraftedEnvironment()
    {
        // The strings and the list are static because `environ` goes on pointing at them after the
        // function returns. They are writable arrays since the list holds plain `char*`.
        static char a1[] = "A=1";
        static char x[] = "X=a=b";
        static char bare[] = "NOEQ";
        static char b[] = "B=";
        static char a2[] = "A=2";
        static char* entries[] = {a1, x, bare, b, a2, nullptr};
        environ = entries;
    }

    using Text = std::optional<std::string>;

    // No value leaves the variable out altogether, while an empty string inserts it with an empty
    // value; the two give different results in the table below. OTHER is there to show that
    // unrelated variables pass through.
    QProcessEnvironment EnvWith(const Text& value)
    {
        QProcessEnvironment env;
        env.insert("OTHER", "kept");
        if (value) env.insert("LD_LIBRARY_PATH", QString::fromStdString(*value));
        return env;
    }
}

TEST(Environment, ReadsVariablesLastEntryWins)
{
    TestSupport::RunInOwnProcess([](ChildChecks& checks)
    {
        UseCraftedEnvironment();
        // A is given as 1 and then as 2, and the later entry stays. "X=a=b" is cut at its first
        // "=", so the value is "a=b". NOEQ has no "=" and yields no variable, while "B=" yields an
        // empty one.
        const std::map<std::wstring, std::wstring> expected = {{L"A", L"2"}, {L"B", L""}, {L"X", L"a=b"}};
        checks.ExpectEq(Utils::GetEnv(), expected, "all variables");
        checks.ExpectEq(Utils::GetEnv(std::string("X")).second, std::wstring(L"a=b"), "one variable");
        checks.ExpectEq(Utils::GetEnv(std::wstring(L"X")).first, std::wstring(L"X"), "its name");
        // An unset name reads as an empty value, just as B does, so the value alone does not tell
        // the two apart.
        checks.ExpectEq(Utils::GetEnv(std::string("UNSET")).second, std::wstring(), "an unset variable");
    });
}

TEST(Environment, DumpsSortedOrRaw)
{
    TestSupport::RunInOwnProcess([](ChildChecks& checks)
    {
        UseCraftedEnvironment();
        // The sorted dump shows the same three variables as the map above, so A=1 and NOEQ are
        // gone. The raw dump repeats the list as it stands, duplicates included.
        checks.ExpectEq(Utils::GetEnvDump(false), std::wstring(L"A=2\nB=\nX=a=b\n"), "sorted dump");
        checks.ExpectEq(Utils::GetEnvDump(true), std::wstring(L"A=1\nX=a=b\nNOEQ\nB=\nA=2\n"), "raw dump");
    });
}

TEST(Environment, AddsLaunchFoldersToLibraryPath)
{
    const TestUtils::TempFolder dir;
    const std::string bin = dir.MakeFolder("app/bin").string();
    const std::string lib = dir.MakeFolder("lib").string();
    dir.MakeFile("app/bin/launcher");
    dir.MakeFile("app/bin/helper");
    dir.MakeFile("lib/tool");
    fs::create_symlink(dir / "app/bin/launcher", dir / "lib/linked");

    const fs::path launcher = dir / "app/bin/launcher";
    // An added folder goes in front of a trailing separator: "/usr/lib:" ends in an empty piece,
    // which stays last, giving "/usr/lib:", the folder and ":". In the same way "/u::" keeps both
    // its empty pieces, with the folder between them.
    const struct
    {
        std::string what;
        Text value;
        std::vector<fs::path> launchPaths;
        Text expected;    // none: the variable stays unset
    } cases[] = {
        {"unset stays unset", std::nullopt, {launcher}, std::nullopt},
        {"empty stays empty", "", {launcher}, ""},
        {"appended", "/usr/lib", {launcher}, ("/usr/lib:" + bin)},
        {"trailing separator kept", "/usr/lib:", {launcher}, ("/usr/lib:" + bin + ":")},
        {"already listed", (bin + ":/usr/lib"), {launcher}, (bin + ":/usr/lib")},
        {"one folder once", "/usr/lib", {launcher, dir / "app/bin/helper"}, ("/usr/lib:" + bin)},
        {"sorted folders", "/u", {launcher, dir / "lib/tool"}, ("/u:" + bin + ":" + lib)},
        {"link resolved", "/u", {dir / "lib/linked"}, ("/u:" + bin)},
        {"missing path unchanged", "/u", {"/no/such/dir/prog"}, "/u:/no/such/dir"},
        {"empty pieces kept", "/u::", {launcher}, ("/u::" + bin + ":")},
        {"no launch paths", "/u", {}, "/u"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const QProcessEnvironment env = EnvWith(c.value);
        const QProcessEnvironment result = Utils::UpdateEnvByLaunchPath("LD_LIBRARY_PATH", c.launchPaths, env);
        // Presence is compared apart from the value, because `value()` returns an empty string for
        // an unset variable as well as for an empty one.
        EXPECT_EQ(result.contains("LD_LIBRARY_PATH"), bool(c.expected));
        if (c.expected)
        {
            EXPECT_EQ(result.value("LD_LIBRARY_PATH").toStdString(), *c.expected);
        }
        EXPECT_EQ(result.value("OTHER").toStdString(), "kept");
        EXPECT_EQ(env, EnvWith(c.value)) << "the given environment is not changed";
    }
}
