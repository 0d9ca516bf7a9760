// Utils::OpenNewFile: in a folder that others may write, what is planted
// under a name (a link to a file of someone else's, a dangling link, a
// folder, a pipe, another user's file) is never opened: the next name is
// taken. A new file is created by the call itself; a file to continue is
// taken only when it is the user's own regular file.

#include "Utils/NewFile.h"

#include "Utils/PlantedNames.h"
#include "Utils/TempFolder.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace
{
    namespace fs = boost::filesystem;
    using Utils::NewFileMode;

    // "<folder>/f.txt", then "<folder>/f(1).txt" and so on; counts the tries.
    struct Names
    {
        fs::path folder;
        // Grows with each call of the function from Fn and is not reset here, so a test that
        // checks it starts from a fresh Names.
        unsigned tries = 0;

        // The returned function keeps a pointer to this object, so the Names must stay alive and
        // in place while OpenNewFile uses it.
        Utils::CandidateName Fn()
        {
            return [this](unsigned index) {
                ++tries;
                return (folder / (index == 0 ? std::string("f.txt") : "f(" + std::to_string(index) + ").txt")).string();
            };
        }
    };

    // Takes over the descriptor and closes it. After a failed open the ASSERT leaves before write
    // and close, but it ends only this helper: the calling test goes on.
    void WriteAndClose(const Utils::OpenedFile& file, const std::string& text)
    {
        ASSERT_GE(file.fd, 0);
        EXPECT_EQ(::write(file.fd, text.data(), text.size()), ssize_t(text.size()));
        ::close(file.fd);
    }

    TEST(OpenNewFile, WhatIsPlantedUnderANameIsNeverOpened)
    {
        TestUtils::TempFolder dir;
        const fs::path victim = dir.MakeFile("victim.txt", "precious");
        // Both modes must refuse the planted f.txt, so the same table serves for both.
        for (const NewFileMode mode : {NewFileMode::Create, NewFileMode::ContinueOwn})
        {
            for (const TestUtils::Planting& c : TestUtils::Plantings(victim, dir / "made-through-a-link"))
            {
                SCOPED_TRACE(c.name + (mode == NewFileMode::Create ? ", create" : ", continue"));
                Names names{dir / "shared"};
                fs::create_directories(names.folder);
                c.plant(names.folder / "f.txt");

                const Utils::OpenedFile file = Utils::OpenNewFile(names.Fn(), mode);
                EXPECT_EQ(file.path, (names.folder / "f(1).txt").string());
                WriteAndClose(file, "record");
                EXPECT_EQ(TestUtils::TempFolder::Read(names.folder / "f(1).txt"), "record");
                EXPECT_EQ(TestUtils::TempFolder::Read(victim), "precious");
                // A create that followed a dangling link would have made this file.
                EXPECT_FALSE(fs::exists(dir / "made-through-a-link"));
                // The next case uses the same folder. A leftover f(1).txt would push a create on
                // to f(2).txt, or be continued with the old record in front.
                fs::remove_all(names.folder);
            }
        }
    }

    TEST(OpenNewFile, CreateNeverReusesAFileAndContinueTakesTheOwnOne)
    {
        TestUtils::TempFolder dir;
        Names names{dir.Dir()};
        dir.MakeFile("f.txt", "earlier run\n");

        WriteAndClose(Utils::OpenNewFile(names.Fn(), NewFileMode::Create), "new\n");
        EXPECT_EQ(TestUtils::TempFolder::Read(dir / "f.txt"), "earlier run\n");
        EXPECT_EQ(TestUtils::TempFolder::Read(dir / "f(1).txt"), "new\n");

        // Both f.txt and f(1).txt now exist and belong to the user, so getting f.txt shows that
        // the names are tried in order.
        const Utils::OpenedFile continued = Utils::OpenNewFile(names.Fn(), NewFileMode::ContinueOwn);
        EXPECT_EQ(continued.path, (dir / "f.txt").string());
        WriteAndClose(continued, "this run\n");
        // The earlier text stays in front: a continued file is neither truncated nor overwritten
        // from its start.
        EXPECT_EQ(TestUtils::TempFolder::Read(dir / "f.txt"), "earlier run\nthis run\n");
    }

    // Only root can give a file to someone else; others skip the case.
    TEST(OpenNewFile, AnotherUsersFileIsNotContinued)
    {
        TestUtils::TempFolder dir;
        const fs::path theirs = dir.MakeFile("f.txt", "theirs");
        // The effective user id plus one is sure to differ from the user's own; the group stays
        // the same.
        if (::chown(theirs.c_str(), ::geteuid() + 1, ::getegid()) != 0)
        {
            GTEST_SKIP() << "cannot hand a file to another user here";
        }
        Names names{dir.Dir()};
        const Utils::OpenedFile file = Utils::OpenNewFile(names.Fn(), NewFileMode::ContinueOwn);
        // No f(1).txt exists yet, so continue mode also creates a file when it finds none to take.
        EXPECT_EQ(file.path, (dir / "f(1).txt").string());
        WriteAndClose(file, "mine");
        EXPECT_EQ(TestUtils::TempFolder::Read(theirs), "theirs");
    }

    // A missing folder, or a regular file in its place, fails for every name alike. One try is
    // therefore enough, and the result is descriptor -1 with an empty path.
    TEST(OpenNewFile, AFolderThatTakesNoFileEndsTheSearchAtOnce)
    {
        TestUtils::TempFolder dir;
        const fs::path notAFolder = dir.MakeFile("not-a-folder", "x");
        for (const fs::path& folder : {dir / "missing", notAFolder})
        {
            for (const NewFileMode mode : {NewFileMode::Create, NewFileMode::ContinueOwn})
            {
                SCOPED_TRACE(folder.string());
                Names names{folder};
                const Utils::OpenedFile file = Utils::OpenNewFile(names.Fn(), mode);
                EXPECT_EQ(file.fd, -1);
                EXPECT_EQ(file.path, "");
                EXPECT_EQ(names.tries, 1u);
            }
        }
    }

    // The name function ignores its index and offers the same existing file each time, so a create
    // can't succeed and only the limit ends the search.
    TEST(OpenNewFile, TriesABoundedNumberOfNames)
    {
        TestUtils::TempFolder dir;
        dir.MakeFile("taken", "");
        unsigned tries = 0;
        const Utils::OpenedFile again = Utils::OpenNewFile(
            [&](unsigned) {
                ++tries;
                return (dir / "taken").string();
            },
            NewFileMode::Create);
        EXPECT_EQ(again.fd, -1);
        EXPECT_EQ(tries, Utils::c_maxNameTries);
    }
}
