// The file-system helpers. Failure fixtures never rely on file permissions
// (the tests may run as root): a path under a regular file, a name that is a
// folder, /dev/full, a file whose full path is longer than the system takes.
// Symbolic links inside a cleared, removed or copied tree must never lead
// the helpers out of it, nor into a loop.

#include "Support/DeathTest.h"
#include "TempFolder.h"
#include "Utils/ExeName.h"
#include "Utils/FileSystem.h"

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace
{
    std::wstring W(const fs::path& path)
    {
        return path.wstring();
    }

    // Lists one level of a folder, links included, without entering anything. The names are sorted
    // because a directory iterator gives them in no fixed order. A missing folder throws, so a
    // caller that gets an empty list also knows that the folder is there.
    std::vector<std::string> Names(const fs::path& dir)
    {
        std::vector<std::string> names;
        for (fs::directory_iterator it(dir); it != fs::directory_iterator(); ++it)
        {
            names.push_back(it->path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A folder holding a regular file, a sub-tree and links that point out
    // of it (to a folder and a file outside) and in circles, beside an
    // outside folder whose content must survive.
    struct LinkedTree
    {
        explicit LinkedTree(const TestUtils::TempFolder& dir)
            : tree(dir.MakeFolder("tree")), outside(dir.MakeFolder("outside"))
        {
            dir.MakeFile("outside/keep.txt", "outside");
            dir.MakeFile("tree/a.txt");
            dir.MakeFile("tree/sub/b.txt");
            // Links with a full path as their target keep leading to the original place wherever
            // they are moved or copied, which is what makes them dangerous to a helper that
            // follows them.
            fs::create_symlink(outside, tree / "to-outside");
            fs::create_symlink(outside / "keep.txt", tree / "sub" / "to-file");
            fs::create_symlink(tree, tree / "sub" / "to-tree");
            // A relative target is resolved from the folder that holds the link, so this one leads
            // from `sub` back up to `tree`. Following it, or `to-tree` above, would go round
            // without end.
            fs::create_symlink("..", tree / "sub" / "up");
            // A link may be made before its target exists, so the pair can be built one after the
            // other. Neither ever resolves to a file or folder.
            fs::create_symlink(tree / "loop-b", tree / "loop-a");
            fs::create_symlink(tree / "loop-a", tree / "loop-b");
        }

        // Run after each helper has worked on the tree: had it followed a link, the file outside
        // would be gone or changed.
        void ExpectOutsideKept() const
        {
            EXPECT_EQ(TestUtils::TempFolder::Read(outside / "keep.txt"), "outside");
        }

        // Declared before `outside`, so it is also the first of the two to be made.
        fs::path tree;
        fs::path outside;
    };

    // A folder whose path is just short enough to be listed, holding a file
    // whose full path is too long for the system: it cannot be deleted by
    // its path, whoever runs the test.
    class UndeletableFile
    {
    public:
        explicit UndeletableFile(const TestUtils::TempFolder& dir)
        {
            // With the Linux limit of 4096 the folder's path ends up 3995 or 3996 characters long.
            // A slash and a name of 200 more go past the limit, while names of one letter still
            // fit.
            const std::size_t target = PATH_MAX - 100;
            fs::path folder = dir.Dir();
            while (folder.string().size() + 1 < target)
            {
                // The loop condition keeps this at 1 or more, so the unsigned subtraction cannot
                // wrap and no empty name is appended. Each name is cut to 200 characters because a
                // single one may not exceed 255.
                const std::size_t room = target - folder.string().size() - 1;
                folder /= std::string(std::min<std::size_t>(room, 200), 'd');
            }
            fs::create_directories(folder);
            m_folder = folder;
            m_name = std::string(200, 'f');

            // The file is made relative to an open descriptor of its folder. The system then sees
            // just the 200-character name, so the limit on the full path does not apply.
            const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            EXPECT_GE(dirFd, 0);
            const int fd = openat(dirFd, m_name.c_str(), O_CREAT | O_WRONLY, 0644);
            EXPECT_GE(fd, 0);
            close(fd);
            close(dirFd);
        }

        // Deletes the file the way it was made, by its short name from the open folder. The object
        // must therefore be declared after its `TempFolder`, so that it is destroyed first, and
        // the folder must be back under its original name by then.
        ~UndeletableFile()
        {
            const int dirFd = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY);
            unlinkat(dirFd, m_name.c_str(), 0);
            close(dirFd);
        }

        const fs::path& Folder() const { return m_folder; }
        // Good for building expected messages; a system call given this path fails because it is
        // too long.
        fs::path File() const { return m_folder / m_name; }

    private:
        fs::path m_folder;
        std::string m_name;
    };

    TEST(FileSystemCreate, ExistenceAndCreation)
    {
        TestUtils::TempFolder dir;
        const fs::path file = dir.MakeFile("file");
        fs::create_symlink(dir / "nowhere", dir / "dangling");
        fs::create_symlink(dir / "loop2", dir / "loop1");
        fs::create_symlink(dir / "loop1", dir / "loop2");

        struct Case
        {
            const char* name;
            fs::path path;
            bool exists;
            bool created;   // CheckAndCreatePath
        };
        // Existence is judged by where a link leads, so a dangling link and a loop both count as
        // missing. `CheckAndCreatePath` is content with whatever exists: for a regular file it
        // returns true without making a folder.
        const std::vector<Case> cases = {
            {"empty path", fs::path(), false, false},
            {"regular file", file, true, true},
            {"folder", dir.Dir(), true, true},
            {"new nested folders", dir / "a" / "b" / "c", false, true},
            {"under a regular file", file / "x", false, false},
            {"dangling link", dir / "dangling", false, false},
            {"link loop", dir / "loop1", false, false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Has to come before the creating call, which turns "new nested folders" from missing
            // into existing.
            EXPECT_EQ(Utils::PathExists(c.path), c.exists);
            EXPECT_EQ(Utils::CheckAndCreatePath(c.path), c.created);
        }
        EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
        EXPECT_FALSE(fs::exists(dir / "nowhere"));   // nothing is made through a dangling link
        EXPECT_FALSE(Utils::CreatePath(fs::path()));
        // The folder was already made by the loop above; creating it again still counts as
        // success.
        EXPECT_TRUE(Utils::CreatePath(dir / "a"));

        // An empty list succeeds, since there is nothing that could fail.
        EXPECT_TRUE(Utils::CheckAndCreatePaths({}));
        EXPECT_TRUE(Utils::CheckAndCreatePaths({dir / "p1", dir / "p2"}));
        // The paths are handled in order and the first failure ends the call: p3 is made before it
        // and stays, p4 is never reached.
        EXPECT_FALSE(Utils::CheckAndCreatePaths({dir / "p3", file / "x", dir / "p4"}));
        EXPECT_TRUE(fs::is_directory(dir / "p3"));
        EXPECT_FALSE(fs::exists(dir / "p4"));
    }

    TEST(FileSystemRemove, RemoveFileOutcomes)
    {
        TestUtils::TempFolder dir;
        const fs::path file = dir.MakeFile("file");
        const fs::path full = dir.MakeFile("full/x");
        const fs::path empty = dir.MakeFolder("empty");
        fs::create_symlink(file, dir / "link");

        // Filled beforehand to show that `RemoveFile` writes the text just when it fails.
        // `ClearFolder` and `RemoveFolder` instead empty it on success.
        std::wstring error = L"untouched";
        // A file that is already gone counts as removed, so the same path can be passed twice.
        EXPECT_TRUE(Utils::RemoveFile(dir / "missing", &error));
        // Deletes the link itself; the next line checks that the file it led to is still there.
        EXPECT_TRUE(Utils::RemoveFile(dir / "link", &error));
        EXPECT_TRUE(fs::exists(file));
        EXPECT_TRUE(Utils::RemoveFile(file, &error));
        // An empty folder is accepted as well. One with content is refused below, because the
        // removal does not go into folders.
        EXPECT_TRUE(Utils::RemoveFile(empty, &error));
        EXPECT_TRUE(Utils::RemoveFile(dir / "missing", nullptr));
        EXPECT_EQ(error, L"untouched");
        EXPECT_FALSE(fs::exists(file) || fs::exists(empty));

        // The message is the path followed by the system's own reason after " // ". A null pointer
        // for the text is allowed on failure too.
        EXPECT_FALSE(Utils::RemoveFile(full.parent_path(), &error));
        EXPECT_EQ(error, L"Can't delete file: " + W(full.parent_path()) + L" // Directory not empty");
        EXPECT_FALSE(Utils::RemoveFile(full.parent_path(), nullptr));
    }

    TEST(FileSystemRemove, ClearFolderResults)
    {
        TestUtils::TempFolder dir;
        std::wstring error = L"prefilled";
        EXPECT_TRUE(Utils::ClearFolder(dir.Dir(), &error));
        EXPECT_EQ(error, L"");

        // Unlike a missing file for `RemoveFile`, a missing folder is a failure here.
        EXPECT_FALSE(Utils::ClearFolder(dir / "missing", &error));
        EXPECT_EQ(error, L"path " + W(dir / "missing") + L" doesn't exist");

        dir.MakeFile("a");
        dir.MakeFile("sub/b");
        dir.MakeFile("sub/deeper/c");
        // Goes down through all levels and then removes the emptied sub-folders, but leaves the
        // given folder itself in place.
        EXPECT_TRUE(Utils::ClearFolder(dir.Dir(), &error));
        EXPECT_EQ(error, L"");
        EXPECT_TRUE(Names(dir.Dir()).empty());
        EXPECT_TRUE(fs::is_directory(dir.Dir()));
    }

    TEST(FileSystemRemove, ClearFolderKeepsGoingPastAnUndeletableFile)
    {
        TestUtils::TempFolder dir;
        const UndeletableFile stuck(dir);
        // The other entries are short enough to be deleted.
        std::ofstream((stuck.Folder() / "a").string()) << "a";
        // With the file "a", this makes both kinds of entry that can be deleted. Both must be gone
        // afterwards, whichever order the folder is read in.
        fs::create_directories(stuck.Folder() / "s");

        std::wstring error;
        EXPECT_FALSE(Utils::ClearFolder(stuck.Folder(), &error));
        // Each failure adds its message and a closing "; ", so the text can name several files.
        // Here one entry fails, hence a single message with the separator still at its end.
        EXPECT_EQ(error, L"Can't delete file: " + W(stuck.File()) + L" // File name too long; ");
        EXPECT_EQ(Names(stuck.Folder()), std::vector<std::string>{stuck.File().filename().string()});

        // Removing the folder fails the same way and says why.
        EXPECT_FALSE(Utils::RemoveFolder(stuck.Folder(), false, &error));
        EXPECT_EQ(error, L"Can't delete file: " + W(stuck.File()) + L" // File name too long; ");
        // The folder is deleted just when the clear has succeeded, so a partial failure leaves it
        // standing.
        EXPECT_TRUE(fs::is_directory(stuck.Folder()));
    }

    TEST(FileSystemRemove, RemoveFolderResults)
    {
        TestUtils::TempFolder dir;
        std::wstring error = L"prefilled";

        dir.MakeFile("logs/x");
        EXPECT_TRUE(Utils::RemoveFolder(dir / "logs", false, &error));
        EXPECT_EQ(error, L"");
        EXPECT_FALSE(fs::exists(dir / "logs"));

        EXPECT_FALSE(Utils::RemoveFolder(dir / "missing", false, &error));
        EXPECT_EQ(error, L"path " + W(dir / "missing") + L" doesn't exist");

        const fs::path file = dir.MakeFile("file");
        // A regular file is refused with a message, and it is not deleted in place of a folder.
        EXPECT_FALSE(Utils::RemoveFolder(file, false, &error));
        EXPECT_EQ(error, L"path " + W(file) + L" is not directory");
        EXPECT_TRUE(fs::exists(file));
        EXPECT_FALSE(Utils::RemoveFolder(file, false, nullptr));
    }

    TEST(FileSystemRemove, RemoveFolderRenamesFirst)
    {
        TestUtils::TempFolder dir;
        // With the flag set, the folder is renamed before it is emptied. "_tmp" goes between the
        // stem and the extension, so "a.b" becomes "a_tmp.b"; a leading dot does not start an
        // extension, so ".hidden" becomes ".hidden_tmp".
        struct Case
        {
            std::string name;
            std::string tmpName;
        };
        for (const Case& c : std::vector<Case>{{"a.b", "a_tmp.b"}, {"a", "a_tmp"}, {".hidden", ".hidden_tmp"}})
        {
            SCOPED_TRACE(c.name);
            dir.MakeFile(c.name + "/x");
            std::wstring error = L"prefilled";
            EXPECT_TRUE(Utils::RemoveFolder(dir / c.name, true, &error));
            EXPECT_EQ(error, L"");
            EXPECT_FALSE(fs::exists(dir / c.name));
            // Checks the temporary name too, because a removal that stopped after the rename would
            // also make the original name disappear.
            EXPECT_FALSE(fs::exists(dir / c.tmpName));
        }

        // A clear that fails leaves the folder under its temporary name.
        const UndeletableFile stuck(dir);
        std::wstring error;
        EXPECT_FALSE(Utils::RemoveFolder(stuck.Folder(), true, &error));
        EXPECT_FALSE(fs::exists(stuck.Folder()));
        // The folder's own name is all "d" with no dot, so "_tmp" simply goes at the end. The
        // longer path still fits the system's limit.
        const fs::path renamed = stuck.Folder().string() + "_tmp";
        EXPECT_TRUE(fs::is_directory(renamed));
        // Puts the old name back, because the destructor of `stuck` opens the folder by it to
        // delete the file.
        fs::rename(renamed, stuck.Folder());

        // A rename that fails deletes nothing.
        dir.MakeFile("busy/x");
        // The target must hold something: a rename may replace an empty folder, and then it would
        // succeed.
        dir.MakeFile("busy_tmp/occupied");
        // The content is cleared only after a successful rename, so a folder that cannot be
        // renamed keeps its files and is reported as in use.
        EXPECT_FALSE(Utils::RemoveFolder(dir / "busy", true, &error));
        EXPECT_EQ(error, L"path " + W(dir / "busy") + L" is in use");
        EXPECT_TRUE(fs::exists(dir / "busy" / "x"));
    }

    TEST(FileSystemRemove, LinksAreDeletedNotFollowed)
    {
        TestUtils::TempFolder dir;
        {
            const LinkedTree linked(dir);
            std::wstring error = L"prefilled";
            // Each link is deleted as an entry of its own. The circular ones would otherwise never
            // end, and `to-outside` would empty a folder that is not part of the tree.
            EXPECT_TRUE(Utils::ClearFolder(linked.tree, &error));
            EXPECT_EQ(error, L"");
            EXPECT_TRUE(Names(linked.tree).empty());
            linked.ExpectOutsideKept();
        }
        {
            // The clear above left `tree` as an empty folder, which is removed here so that the
            // second round builds it from nothing.
            fs::remove(dir / "tree");
            const LinkedTree linked(dir);
            std::wstring error = L"prefilled";
            EXPECT_TRUE(Utils::RemoveFolder(linked.tree, true, &error));
            EXPECT_EQ(error, L"");
            EXPECT_FALSE(fs::exists(linked.tree));
            linked.ExpectOutsideKept();
        }

        // A link given as the folder to remove is no folder.
        fs::create_symlink(dir / "outside", dir / "link");
        std::wstring error;
        // The check looks at the link, not at what it leads to, so the message says it is not a
        // directory although its target is one.
        EXPECT_FALSE(Utils::RemoveFolder(dir / "link", false, &error));
        EXPECT_EQ(error, L"path " + W(dir / "link") + L" is not directory");
        EXPECT_EQ(TestUtils::TempFolder::Read(dir / "outside" / "keep.txt"), "outside");
    }

    TEST(FileSystemRemove, ClearFilesInFolderTopLevelOnly)
    {
        TestUtils::TempFolder dir;
        dir.MakeFile("a.log");
        dir.MakeFile("b.txt");
        dir.MakeFile("sub/c.log");
        // Matches the ".log" selector by name but leads to a folder, so it must survive; so must
        // `sub/c.log`, which matches but lies one level down.
        fs::create_symlink(dir / "sub", dir / "link.log");

        std::wstring error = L"prefilled";
        const auto logs = [](const fs::path& path) { return path.extension() == ".log"; };
        EXPECT_TRUE(Utils::ClearFilesInFolder(dir.Dir(), logs, &error));
        EXPECT_EQ(error, L"");
        EXPECT_EQ(Names(dir.Dir()), (std::vector<std::string>{"b.txt", "link.log", "sub"}));

        // Even a selector that accepts everything takes just the files: `b.txt` goes, while the
        // sub-folder and the link to it stay.
        EXPECT_TRUE(Utils::ClearFilesInFolder(dir.Dir(), [](const fs::path&) { return true; }, &error));
        EXPECT_EQ(Names(dir.Dir()), (std::vector<std::string>{"link.log", "sub"}));
        EXPECT_EQ(Names(dir / "sub"), std::vector<std::string>{"c.log"});

        EXPECT_FALSE(Utils::ClearFilesInFolder(dir / "missing", logs, &error));
        EXPECT_EQ(error, L"path " + W(dir / "missing") + L" doesn't exist");

        const UndeletableFile stuck(dir);
        // The failure text has the same form as that of `ClearFolder`, closing separator included.
        EXPECT_FALSE(Utils::ClearFilesInFolder(stuck.Folder(), [](const fs::path&) { return true; }, &error));
        EXPECT_EQ(error, L"Can't delete file: " + W(stuck.File()) + L" // File name too long; ");
    }

    TEST(FileSystemCopy, RenameAndFileCopies)
    {
        TestUtils::TempFolder dir;
        const fs::path from = dir.MakeFile("x/a.txt", "new");
        const fs::path existing = dir.MakeFile("y/a.txt", "old");
        std::wstring error = L"untouched";

        // Joins the target folder and the file's last name part. The relative pair on the next
        // line does not have to exist, and an existing file of that name, as here, is no obstacle.
        EXPECT_EQ(Utils::MakeDestinationName(from, dir / "y", &error), dir / "y" / "a.txt");
        EXPECT_EQ(Utils::MakeDestinationName("x/a.txt", "y", &error), fs::path("y/a.txt"));

        EXPECT_TRUE(Utils::IsRegularFile(from, &error));
        // An empty path gives false but leaves the text alone, so a caller cannot count on a
        // message after every failure.
        EXPECT_FALSE(Utils::IsRegularFile(fs::path(), &error));
        EXPECT_EQ(error, L"untouched");
        EXPECT_FALSE(Utils::IsRegularFile(dir / "missing", &error));
        EXPECT_EQ(error, W(dir / "missing") + L" does not exist.");
        EXPECT_FALSE(Utils::IsRegularFile(dir / "x", &error));
        EXPECT_EQ(error, W(dir / "x") + L" is not a regular file.");

        // Without the overwrite flag an existing target is a failure and keeps its old content;
        // the same call with the flag set then replaces it.
        EXPECT_FALSE(Utils::CopyFileToDirectory(from, dir / "y", false, &error));
        // Searches for just the system's reason, so the rest of the wording is free. The text is
        // narrowed character by character for the failure output.
        EXPECT_NE(error.find(L"File exists"), std::wstring::npos) << std::string(error.begin(), error.end());
        EXPECT_EQ(TestUtils::TempFolder::Read(existing), "old");
        EXPECT_TRUE(Utils::CopyFileToDirectory(from, dir / "y", true, &error));
        EXPECT_EQ(TestUtils::TempFolder::Read(existing), "new");

        EXPECT_FALSE(Utils::CopyFile(dir / "x", dir / "z", false, &error));
        EXPECT_EQ(error, W(dir / "x") + L" is not a regular file.");
        // The flag to overwrite does not help when the target lies below a regular file: no folder
        // can be made there.
        EXPECT_FALSE(Utils::CopyFile(from, existing / "under-file", true, &error));
        EXPECT_TRUE(Utils::CopyFile(from, dir / "copy.txt", false, nullptr));
        EXPECT_EQ(TestUtils::TempFolder::Read(dir / "copy.txt"), "new");

        EXPECT_TRUE(Utils::RenameFolder(dir / "x", dir / "x2", &error));
        EXPECT_TRUE(fs::exists(dir / "x2" / "a.txt"));
        EXPECT_FALSE(Utils::RenameFolder(dir / "x2", dir / "y", &error));
        // 39 is the Linux error number for a directory that is not empty, so this text holds for
        // that platform.
        EXPECT_EQ(error, L"code: 39: Directory not empty");
    }

    // A link to a file is copied as the file; a link to a folder is copied
    // as a link, never entered.
    TEST(FileSystemCopy, CopyRecursiveCopiesTreesFileLinksAsFilesAndFolderLinksAsLinks)
    {
        TestUtils::TempFolder dir;
        const LinkedTree linked(dir);
        // The loops lead nowhere: a tree holding them is refused (below).
        fs::remove(linked.tree / "loop-a");
        // Both links have to go: either one left alone would be a dangling link, which is refused
        // as well.
        fs::remove(linked.tree / "loop-b");
        // This can end because `to-tree` and `up` are not entered, although both lead back to a
        // folder above them.
        EXPECT_TRUE(Utils::CopyRecursive(linked.tree, dir / "copy"));
        EXPECT_EQ(Names(dir / "copy"), (std::vector<std::string>{"a.txt", "sub", "to-outside"}));
        EXPECT_EQ(Names(dir / "copy" / "sub"), (std::vector<std::string>{"b.txt", "to-file", "to-tree", "up"}));
        EXPECT_TRUE(fs::is_symlink(dir / "copy" / "to-outside"));
        // The link's text is copied as it is, not resolved, so the relative ".." now leads to the
        // top of the copy and no longer to the original tree.
        EXPECT_EQ(fs::read_symlink(dir / "copy" / "sub" / "up"), fs::path(".."));
        // A link to a file loses its link nature: the copy is a file of its own, holding the
        // content of the file outside the tree.
        EXPECT_FALSE(fs::is_symlink(dir / "copy" / "sub" / "to-file"));
        EXPECT_EQ(TestUtils::TempFolder::Read(dir / "copy" / "sub" / "to-file"), "outside");
        linked.ExpectOutsideKept();

        // Nothing is merged into an existing target.
        const fs::path target = dir.MakeFolder("target");
        // The target is refused because it exists, even though it is empty and nothing would
        // clash.
        EXPECT_FALSE(Utils::CopyRecursive(linked.tree, target));
        EXPECT_TRUE(Names(target).empty());

        // A single file is accepted as the source too, not just a folder.
        EXPECT_TRUE(Utils::CopyRecursive(dir / "tree" / "a.txt", dir / "one.txt"));
        EXPECT_EQ(TestUtils::TempFolder::Read(dir / "one.txt"), "x");
        EXPECT_FALSE(Utils::CopyRecursive(dir / "missing", dir / "m"));
        EXPECT_FALSE(fs::exists(dir / "m"));
    }

    // A link that leads to neither a file nor a folder (one whose target is
    // missing, one of a loop) is refused, whether it is the source itself or
    // lies inside the copied tree; the refused link is not made.
    TEST(FileSystemCopy, CopyRecursiveRefusesLinksThatLeadNowhere)
    {
        TestUtils::TempFolder dir;
        fs::create_symlink(dir / "missing", dir / "dangling");
        fs::create_symlink(dir / "loop-b", dir / "loop-a");
        fs::create_symlink(dir / "loop-a", dir / "loop-b");
        for (const std::string link : {"dangling", "loop-a"})
        {
            SCOPED_TRACE(link);
            EXPECT_FALSE(Utils::CopyRecursive(dir / link, dir / (link + "-copy")));
            // `symlink_status` looks at the link itself. Asking about the path directly would
            // follow it, and a wrongly copied link that leads nowhere would look as if it had not
            // been made.
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir / (link + "-copy"))));

            const fs::path tree = dir.MakeFolder("tree-" + link);
            // Puts a link with the same target into an otherwise empty folder, so the refusal
            // comes from inside the tree and not from the source path.
            fs::copy_symlink(dir / link, tree / link);
            EXPECT_FALSE(Utils::CopyRecursive(tree, dir / ("tree-" + link + "-copy")));
            // The call fails, yet the target folder has already been made by then; it stays behind
            // empty. A failed copy therefore does not mean that nothing is on the disk.
            EXPECT_TRUE(Names(dir / ("tree-" + link + "-copy")).empty());
        }
    }

    // However the target is spelt, a folder is not copied into its own tree,
    // and nothing is made; a neighbour whose name starts alike is no part of it.
    TEST(FileSystemCopy, CopyRecursiveRefusesATargetInsideTheSource)
    {
        TestUtils::TempFolder dir;
        const fs::path tree = dir.MakeFolder("tree");
        dir.MakeFile("tree/a.txt", "x");
        fs::create_directory_symlink(tree, dir / "alias");
        // The targets have to be compared by where they lead, not by their text: `alias` is a link
        // to the tree, and ".." after it goes up from the tree itself. Some have parts that do not
        // exist yet, such as `sub`, so resolving must cope with missing ends.
        for (const fs::path& target : {tree, tree / "copy", tree / "sub" / "copy", dir / "alias" / "copy",
                                       tree / ".." / "tree" / "copy", dir / "alias" / ".." / "tree" / "copy"})
        {
            SCOPED_TRACE(target.string());
            EXPECT_FALSE(Utils::CopyRecursive(tree, target));
            // Also proves that no parent such as `sub` was made before the refusal.
            EXPECT_EQ(Names(tree), std::vector<std::string>{"a.txt"});
        }
        // "tree2" starts with the letters of "tree", so a test that compares plain text prefixes
        // would wrongly refuse it.
        EXPECT_TRUE(Utils::CopyRecursive(tree, dir / "tree2"));
        EXPECT_EQ(Names(dir / "tree2"), std::vector<std::string>{"a.txt"});
    }

    // The threshold is counted in KiB, so 1 stands for 1024 bytes. `ULONG_MAX >> 10` is the
    // largest count whose number of bytes still fits an unsigned long.
    TEST(FileSystemSpace, FreeSpaceAndThreshold)
    {
        TestUtils::TempFolder dir;
        EXPECT_TRUE(Utils::GetDiskFreeSpaceBytes(dir.Dir()).has_value());
        EXPECT_FALSE(Utils::GetDiskFreeSpaceBytes(dir / "missing").has_value());

        // /proc always reports 0 bytes available: 0 KiB is not below, 1 KiB is.
        ASSERT_EQ(Utils::GetDiskFreeSpaceBytes("/proc"), boost::optional<std::uint64_t>(0));
        EXPECT_FALSE(Utils::IsLowDiskSpace("/proc", 0));
        EXPECT_TRUE(Utils::IsLowDiskSpace("/proc", 1));
        EXPECT_TRUE(Utils::IsLowDiskSpace("/proc", 1024));
        // A volume that cannot be queried is never low.
        EXPECT_FALSE(Utils::IsLowDiskSpace(dir / "missing", ULONG_MAX >> 10));
        // A threshold of 0 is never undercut, however full the volume is, because the free space
        // has to be strictly below it.
        EXPECT_FALSE(Utils::IsLowDiskSpace(dir.Dir(), 0));
    }

    TEST(FileSystemFiles, LocalTimeSaveAndRead)
    {
        TestUtils::TempFolder dir;
        const fs::path file = dir.MakeFile("f", "abc");
        // Sets a known time, so the result can be compared with a fixed value and does not depend
        // on when the test runs.
        fs::last_write_time(file, 1700000000);
        EXPECT_EQ(Utils::FileLocalTime(file), boost::posix_time::from_time_t(1700000000));   // TZ=UTC
        EXPECT_THROW(Utils::FileLocalTime(dir / "missing"), fs::filesystem_error);

        // The length is given because the text holds a zero byte, at which a plain C string would
        // end. With the byte FF it shows that nothing is cut off or converted.
        const std::string bytes("a\0b\xFF", 4);
        // The two missing parent folders are made on the way.
        EXPECT_TRUE(Utils::FileSave(dir / "new" / "deep" / "f.bin", bytes.data(), bytes.size(), false));
        EXPECT_EQ(TestUtils::TempFolder::Read(dir / "new" / "deep" / "f.bin"), bytes);
        EXPECT_EQ(Utils::ReadWholeFile(dir / "new" / "deep" / "f.bin"), bytes);

        EXPECT_FALSE(Utils::FileSave(file, "xyz", 3, false));
        EXPECT_EQ(TestUtils::TempFolder::Read(file), "abc");
        // Replaces the whole content: "abc" becomes "xy", not "xyc", so the old file is cut before
        // the write.
        EXPECT_TRUE(Utils::FileSave(file, "xy", 2, true));
        EXPECT_EQ(TestUtils::TempFolder::Read(file), "xy");
        // A null pointer is accepted together with size 0 and leaves an empty file.
        EXPECT_TRUE(Utils::FileSave(file, nullptr, 0, true));
        EXPECT_EQ(Utils::ReadWholeFile(file), "");

        // A bare name without a folder part is refused, and the next line checks that nothing was
        // made in the current folder.
        EXPECT_FALSE(Utils::FileSave("name.bin", "x", 1, true));
        EXPECT_FALSE(fs::exists("name.bin"));
        EXPECT_FALSE(Utils::FileSave(file / "under-file" / "x", "x", 1, true));
        EXPECT_FALSE(Utils::FileSave(dir.Dir(), "x", 1, true));
        // A write that fails only when the buffered bytes go out is a failure.
        EXPECT_FALSE(Utils::FileSave("/dev/full", "x", 1, true));

        // A missing file and a folder both read as empty, so the result cannot be told from that
        // of an empty file; a caller that cares has to check first.
        EXPECT_EQ(Utils::ReadWholeFile(dir / "missing"), "");
        EXPECT_EQ(Utils::ReadWholeFile(dir.Dir()), "");
    }

    TEST(FileSystemPaths, SubpathsAndSizes)
    {
        struct Case
        {
            const char* base;
            const char* path;
            bool expected;
        };
        // Paths are compared part by part as text, without looking at the disk. "/a/bc" is
        // therefore not below "/a/b", while "/a/b/../x" is, because ".." is not resolved although
        // it leads out again. An empty base has nothing below it.
        const std::vector<Case> cases = {
            {"/a/b", "/a/b/c/d", true},
            {"/a/b", "/a/b", true},
            {"/a/b", "/a/bc", false},
            {"/a/b", "/a/b/../x", true},
            {"/a/b", "/a", false},
            {"a", "a/b", true},
            {"/a/b", "a/b/c", false},
            {"", "a", false},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(Utils::IsSubpath(c.base, c.path), c.expected) << c.base << " " << c.path;
        }

        TestUtils::TempFolder dir;
        const fs::path three = dir.MakeFile("three", "abc");
        const fs::path five = dir.MakeFile("five", "abcde");
        EXPECT_EQ(Utils::GetFilesSize({}), boost::optional<std::uint64_t>(0));
        // A file counts as often as it is listed: 3 + 5 + 3 = 11.
        EXPECT_EQ(Utils::GetFilesSize({three, five, three}), boost::optional<std::uint64_t>(11));
        // One entry without a file size makes the whole result empty; the sizes already added are
        // not returned as a partial sum.
        EXPECT_FALSE(Utils::GetFilesSize({three, dir.Dir()}).has_value());
        EXPECT_FALSE(Utils::GetFilesSize({dir / "missing", three}).has_value());
    }

    // In a child process: the program's folder is a temporary one that may
    // hold a fake "handle.exe"; prints what LockedFileInfo returns.
    void LockedFileInfoWithTool(const char* toolScript, mode_t mode)
    {
        // Declared outside the block so that it outlives the temporary folder. The block must
        // close before `_Exit`, which runs no destructors and would leave the folder on the disk.
        std::string report;
        {
            TestUtils::TempFolder dir;
            const fs::path program = dir.MakeFile("prog");
            if (toolScript != nullptr)
            {
                dir.MakeFile("handle.exe", toolScript);
                // The mode decides whether the tool can be started: 0755 makes it executable, 0644
                // leaves it there but not runnable.
                chmod((dir / "handle.exe").c_str(), mode);
            }
            std::string arg0 = program.string();
            char* argv[] = {arg0.data(), nullptr};
            // Makes `prog` the running program as far as `ExeName` is concerned, so the tool is
            // looked for in the temporary folder. This must happen before `LockedFileInfo` is
            // called.
            Utils::ExeName::Init(1, argv, "{", "}");
            report = Utils::LockedFileInfo(dir.MakeFile("held.txt"));
        }
        // The brackets mark where the report starts and ends, so the patterns below match all of
        // it and not just a part.
        std::fprintf(stderr, "[%s]\n", report.c_str());
        // `_Exit` need not write out buffered text, so it is flushed here.
        std::fflush(stderr);
        // An empty report ends with code 1, so the expected code 0 also says that there was some
        // text.
        std::_Exit(report.empty() ? 1 : 0);
    }

    TEST(FileSystemLockedFileInfo, ReportsOfTheOutsideTool)
    {
        TestUtils::TempFolder dir;
        // No tool is involved here: a file that does not exist gets its own answer.
        EXPECT_EQ(Utils::LockedFileInfo(dir / "missing"),
                  "Specified filename " + (dir / "missing").string() + " does not exist.");

        EXPECT_EXIT(LockedFileInfoWithTool(nullptr, 0), testing::ExitedWithCode(0),
                    "\\[Could not find /.*/handle.exe file.\\]");
        // The script prints its first argument, which shows that the tool is handed the full path
        // of the file and that its output becomes the report.
        EXPECT_EXIT(LockedFileInfoWithTool("#!/bin/sh\nprintf 'held by 42: %s' \"$1\"\n", 0755),
                    testing::ExitedWithCode(0), "\\[held by 42: /.*/held.txt\\]");
        EXPECT_EXIT(LockedFileInfoWithTool("#!/bin/sh\necho no\n", 0644), testing::ExitedWithCode(0),
                    "\\[Cannot start process.\\]");
        // `exec` turns the shell itself into the sleeper, so there is just one process to end and
        // no child left behind. It sleeps far longer than the call is expected to wait.
        EXPECT_EXIT(LockedFileInfoWithTool("#!/bin/sh\nexec sleep 60\n", 0755), testing::ExitedWithCode(0),
                    "\\[Cannot end process.\\]");
    }

    TEST(FileSystem, MisuseIsFatal)
    {
        // Expects the failed condition first and the source path after it, so a death caused by a
        // check in some other source does not pass.
        const auto fatal = [](const char* text) { return TestSupport::ContainsInOrder({text, "src/Utils/FileSystem"}); };
        const auto any = [](const fs::path&) { return true; };
        // These are errors of the caller and end the process, even with a null pointer for the
        // error text. Conditions that can arise on a disk, such as a missing folder, are returned
        // as false by the tests above. Note that a file given to `ClearFolder` is fatal, while
        // `RemoveFolder` just reports it.
        TestSupport::ExpectDeaths({
            {"RemoveFile of an empty path", [] { Utils::RemoveFile(fs::path(), nullptr); }, SIGTERM,
             fatal("!filePath.empty()")},
            {"ClearFolder of an empty path", [] { Utils::ClearFolder(fs::path(), nullptr); }, SIGTERM,
             fatal("!path.empty()")},
            {"ClearFolder of a file", [] {
                 // The path has to exist for this check: a missing one returns false with a
                 // message before its kind matters.
                 TestUtils::TempFolder dir;
                 Utils::ClearFolder(dir.MakeFile("f"), nullptr);
             }, SIGTERM, fatal("boost::filesystem::is_directory(path, ec)")},
            {"ClearFilesInFolder of an empty path", [any] { Utils::ClearFilesInFolder(fs::path(), any, nullptr); },
             SIGTERM, fatal("!path.empty()")},
            {"ClearFilesInFolder without a selector", [] {
                 // "/tmp" is an existing folder, so the empty selector is the one thing wrong with
                 // the call.
                 Utils::ClearFilesInFolder("/tmp", boost::function<bool(const fs::path&)>(), nullptr);
             }, SIGTERM, fatal("checkFn")},
            {"ClearFilesInFolder of a file", [any] {
                 TestUtils::TempFolder dir;
                 Utils::ClearFilesInFolder(dir.MakeFile("f"), any, nullptr);
             }, SIGTERM, fatal("boost::filesystem::is_directory( path, ec )")},
            {"CopyFile from an empty path", [] { Utils::CopyFile(fs::path(), "/tmp/x", false, nullptr); }, SIGTERM,
             fatal("!fileFrom.empty()")},
            {"CopyFile to an empty path", [] {
                 // The source is a real file, which leaves the empty target as the sole reason to
                 // die.
                 TestUtils::TempFolder dir;
                 Utils::CopyFile(dir.MakeFile("f"), fs::path(), false, nullptr);
             }, SIGTERM, fatal("!fileTo.empty()")},
            {"MakeDestinationName into an empty folder path", [] {
                 Utils::MakeDestinationName("a.txt", fs::path(), nullptr);
             }, SIGTERM, fatal("!dirTo.empty()")},
            {"CopyFileToDirectory from an empty path", [] {
                 // The condition names `fileFrom`; the folder given is a valid one, so the check
                 // on the target cannot be what fails.
                 Utils::CopyFileToDirectory(fs::path(), "/tmp", false, nullptr);
             }, SIGTERM, fatal("!fileFrom.empty()")},
        });
    }
}
