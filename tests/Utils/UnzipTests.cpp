/*
 * Each test writes a small zip into its own temporary folder, runs Unzip::DoUnzip on it and then
 * checks the disk: the tree under "out", the bytes of single files, or the exception raised and
 * what was left behind. A filter that records its questions stands between the archive and the
 * disk in one test. The later tests feed entries that point outside the target folder or hold more
 * than the limits allow, and check both the refusal and that nothing went where it should not.
 */
#include "Utils/Unzip.h"

#include "Utils/StringUtils.h"
#include "Utils/ZipArchive.h"

#include "TempFolder.h"
#include "ThrownMessage.h"
#include "ZipFixture.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
    namespace fs = boost::filesystem;
    using Utils::Unzip;
    using TestUtils::ZipEntrySpec;

    QString Q(const fs::path& path)
    {
        return QString::fromStdString(path.string());
    }

    // Every file and folder under root, as relative paths ("a/", "a/b").
    std::set<std::string> Tree(const fs::path& root)
    {
        std::set<std::string> out;
        // The iterator does not descend into symbolic links, and a missing root makes it throw, so
        // a test that expects no "out" at all must use fs::exists instead.
        for (fs::recursive_directory_iterator it(root), end; it != end; ++it)
        {
            const std::string rel = fs::relative(it->path(), root).string();
            // symlink_status looks at the link itself, so a link to a folder is listed without the
            // trailing slash that marks a real folder.
            out.insert(fs::is_directory(it->symlink_status()) ? rel + "/" : rel);
        }
        return out;
    }

    // Takes the entries whose decoded names it is given, and records what it
    // was asked.
    class NameFilter : public Utils::IUnzipFileFilter
    {
    public:
        explicit NameFilter(std::function<bool(Utils::ZipItemBase&, const QString&)> fn) : m_fn(std::move(fn)) {}

        bool ExtractItem(Utils::ZipItemBase& item, QString name) override
        {
            // Recorded before the decision, so refused names are listed too. The list keeps the
            // order of the questions and grows over repeated runs with the same filter.
            m_asked.push_back(name.toStdString());
            return m_fn(item, name);
        }

        std::vector<std::string> m_asked;

    private:
        std::function<bool(Utils::ZipItemBase&, const QString&)> m_fn;
    };

    class UnzipTest : public testing::Test
    {
    protected:
        // Every call uses the same a.zip, so a path returned earlier names whatever archive was
        // written last.
        QString Make(const std::vector<ZipEntrySpec>& entries)
        {
            TestUtils::WriteZip((m_dir / "a.zip").string(), entries);
            return Q(m_dir / "a.zip");
        }

        // Only names the folder and does not create it; tests that need it beforehand make it
        // themselves.
        QString Out() const { return Q(m_dir / "out"); }

        TestUtils::TempFolder m_dir;
    };

    TEST_F(UnzipTest, ExtractsFoldersAndFiles)
    {
        // "sub/" and "sub/deep/" have no entries of their own and must be created for the files in
        // them. "win\\" is a folder entry ending in one backslash, while "sub/zero" is empty but
        // has no trailing separator, so it is a file.
        const QString archive = Make({{"top.txt", "top"},
                                      {"empty/", ""},
                                      {"win\\", ""},
                                      {"sub/deep/a.bin", std::string(200000, 'a')},
                                      {"sub/deep/b.txt", "b"},
                                      {"sub/zero", ""}});
        // "out" is used as "out/".
        Unzip::DoUnzip(archive, Out(), false, "IBM 866", nullptr);

        // The backslash stays part of the folder's name on disk; the slash after it is added by
        // Tree.
        EXPECT_EQ(Tree(m_dir / "out"),
                  (std::set<std::string>{"top.txt", "empty/", "win\\/", "sub/", "sub/deep/", "sub/deep/a.bin",
                                         "sub/deep/b.txt", "sub/zero"}));
        EXPECT_EQ(TestUtils::ReadBytes((m_dir / "out/sub/deep/a.bin").string()), std::string(200000, 'a'));
        EXPECT_EQ(TestUtils::ReadBytes((m_dir / "out/top.txt").string()), "top");
        EXPECT_EQ(fs::file_size(m_dir / "out/sub/zero"), 0u);
    }

    TEST_F(UnzipTest, DecodesNamesWithTheCodec)
    {
        // "Привет.txt" in code page 866.
        const QString archive = Make({{"\x8f\xe0\xa8\xa2\xa5\xe2.txt", "hi"}});
        // Byte 8f becomes U+041F, which the file name on disk holds in UTF-8 as d0 9f. The
        // destination has its trailing slash here, unlike in the other tests.
        Unzip::DoUnzip(archive, Out() + "/", false, "IBM 866", nullptr);
        EXPECT_EQ(TestUtils::ReadBytes((m_dir / "out" / "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt").string()),
                  "hi");
    }

    TEST_F(UnzipTest, AnEmptyDestinationMeansTheCurrentFolder)
    {
        const QString archive = Make({{"here/x.txt", "x"}});
        const fs::path before = fs::current_path();
        fs::current_path(m_dir.Dir());
        Unzip::DoUnzip(archive, QString(), false, "IBM 866", nullptr);
        // The current folder belongs to the whole process, so it is put back for the tests that
        // follow.
        fs::current_path(before);
        EXPECT_EQ(TestUtils::ReadBytes((m_dir / "here/x.txt").string()), "x");
    }

    TEST_F(UnzipTest, OverwritesOnlyWhenAsked)
    {
        const QString archive = Make({{"f.txt", "new"}});
        m_dir.MakeFile("out/f.txt", "old and longer");
        EXPECT_EQ(TestUtils::ThrownMessage<Unzip::FileExists>(
                      [&] { Unzip::DoUnzip(archive, Out(), false, "IBM 866", nullptr); }),
                  L"FileExists");
        EXPECT_EQ(TestUtils::ReadBytes((m_dir / "out/f.txt").string()), "old and longer");

        Unzip::DoUnzip(archive, Out(), true, "IBM 866", nullptr);
        // The old text is longer on purpose: overwriting without truncating would leave "new and
        // longer".
        EXPECT_EQ(TestUtils::ReadBytes((m_dir / "out/f.txt").string()), "new");
    }

    TEST_F(UnzipTest, TargetsThatCannotBeWrittenRaiseWithTheirPath)
    {
        // A folder where the file goes; a file where the folder goes.
        m_dir.MakeFolder("out/taken");
        m_dir.MakeFile("out/plain", "p");
        const std::wstring out = Utils::Utf8ToWstring((m_dir / "out").string());
        // Overwriting is on in both calls, so the refusal comes from the folder in the way and not
        // from the rule about existing files.
        EXPECT_EQ(TestUtils::ThrownMessage<Unzip::CantSaveFile>(
                      [&] { Unzip::DoUnzip(Make({{"taken", "x"}}), Out(), true, "IBM 866", nullptr); }),
                  out + L"/taken");
        EXPECT_EQ(TestUtils::ThrownMessage<Unzip::CantCreatePath>(
                      [&] { Unzip::DoUnzip(Make({{"plain/", ""}}), Out(), true, "IBM 866", nullptr); }),
                  out + L"/plain/");
    }

    TEST_F(UnzipTest, AnUnknownCodecIsRefusedBeforeTheArchiveIsOpened)
    {
        // The archive does not exist either. Were it opened first, the file-open exception would
        // come instead, and ThrownMessage would let it through and fail the test.
        EXPECT_EQ(TestUtils::ThrownMessage<Unzip::BadCodecName>([&] {
                      Unzip::DoUnzip(Q(m_dir / "no-such.zip"), Out(), false, "no-such-codec", nullptr);
                  }),
                  L"BadCodecName");
        EXPECT_THROW(Unzip::DoUnzip(Q(m_dir / "no-such.zip"), Out(), false, "IBM 866", nullptr),
                     Utils::ZipArchive::ZipExceptionFileOpen);
    }

    TEST_F(UnzipTest, TheFilterChoosesTheEntries)
    {
        // The length 10 is given because the text holds a zero byte; without it the string would
        // end after the first four bytes.
        const std::string jfif = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10) + std::string(100, 'j');
        const QString archive = Make({{"pics/", ""},
                                      {"pics/a.JPG", "by name"},
                                      {"pics/b.jpeg", "by name too"},
                                      {"pics/c.dat", jfif},
                                      {"pics/short.dat", "JFIF"},
                                      {"notes.txt", "no"}});

        // Nothing taken: nothing created, not even folders.
        NameFilter none([](Utils::ZipItemBase&, const QString&) { return false; });
        Unzip::DoUnzip(archive, Out(), false, "IBM 866", &none);
        EXPECT_FALSE(fs::exists(m_dir / "out"));
        EXPECT_EQ(none.m_asked, (std::vector<std::string>{"pics/", "pics/a.JPG", "pics/b.jpeg", "pics/c.dat",
                                                         "pics/short.dat", "notes.txt"}));

        // The pictures: folders, names ending in .JPG or .JPEG, and files
        // whose first 16 bytes hold "JFIF" at offset 6, read through the entry.
        NameFilter pictures([](Utils::ZipItemBase& item, const QString& name) {
            if (Unzip::IsDir(name)) return true;
            const QString upper = name.toUpper();
            if (upper.endsWith(".JPG") || upper.endsWith(".JPEG")) return true;
            std::vector<Platform::byte> head;
            item.FileBeginRead();
            item.Read(head, 16);
            // The size is checked first because an entry may hold fewer than 16 bytes:
            // "pics/short.dat" gives at most 4, and head.begin() + 6 would lie past the end.
            return head.size() >= 10 && std::string(head.begin() + 6, head.begin() + 10) == "JFIF";
        });
        // Overwriting can stay off, since the run with the refusing filter left no files behind.
        Unzip::DoUnzip(archive, Out(), false, "IBM 866", &pictures);
        EXPECT_EQ(Tree(m_dir / "out"), (std::set<std::string>{"pics/", "pics/a.JPG", "pics/b.jpeg", "pics/c.dat"}));
        // The entry the filter read is still extracted whole.
        EXPECT_EQ(TestUtils::ReadBytes((m_dir / "out/pics/c.dat").string()), jfif);
    }

    TEST_F(UnzipTest, EntriesThatLeaveTheFolderAreRefused)
    {
        struct Case
        {
            std::string name;
            std::vector<ZipEntrySpec> entries;
            // Left empty by the cases that need nothing in the folder beforehand.
            std::function<void()> prepare;
        };
        // A sibling of "out", so "../outside/up.txt" would land in a folder that exists. Likewise
        // "a/b/../../../outside" climbs two levels back to "out" and a third above it.
        const fs::path outside = m_dir / "outside";
        const std::string absolute = (outside / "abs.txt").string();
        const std::vector<Case> cases{
            {"parent folder", {{"../outside/up.txt", "x"}}, {}},
            {"parent folder further in", {{"a/b/../../../outside/up.txt", "x"}}, {}},
            {"parent folder with backslashes", {{"..\\outside\\up.txt", "x"}}, {}},
            {"parent folder as a folder entry", {{"../outside/newdir/", ""}}, {}},
            {"absolute path", {{absolute, "x"}}, {}},
            {"drive letter", {{"C:\\outside\\up.txt", "x"}}, {}},
            {"symbolic link entry", {{"link", outside.string(), false, S_IFLNK | 0777}}, {}},
            {"through a link already in the folder", {{"link/up.txt", "x"}},
             [&] { fs::create_symlink(outside, m_dir / "out/link"); }},
            {"onto a dangling link already in the folder", {{"dangling.txt", "x"}},
             [&] { fs::create_symlink(outside / "created.txt", m_dir / "out/dangling.txt"); }},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // Removing "out" deletes a link left by an earlier case, not the folder it points to.
            fs::remove_all(m_dir / "out");
            fs::remove_all(outside);
            fs::create_directories(m_dir / "out");
            fs::create_directories(outside);
            // Runs after both folders exist, because the links are created inside "out". Calling
            // an empty std::function would throw.
            if (c.prepare) c.prepare();
            const QString archive = Make(c.entries);

            EXPECT_THROW(Unzip::DoUnzip(archive, Out(), true, "IBM 866", nullptr), Unzip::CantCreatePath);
            // Catches a write that happened before the exception, such as "created.txt" made
            // through the dangling link.
            EXPECT_TRUE(fs::is_empty(outside));
        }
        // ".." inside a name is fine.
        Unzip::DoUnzip(Make({{"a..b/c..", "ok"}}), Out(), true, "IBM 866", nullptr);
        EXPECT_EQ(TestUtils::ReadBytes((m_dir / "out/a..b/c..").string()), "ok");
    }

    TEST_F(UnzipTest, OversizedEntriesAreStoppedWithinTheLimits)
    {
        const std::string mebibyte(1 << 20, '\0');
        // The first number limits one entry, the second the whole archive, both in unpacked bytes.
        const Unzip::Limits limits{100000, 250000};

        // Declared too large: refused before anything is written.
        EXPECT_THROW(Unzip::DoUnzip(Make({{"small", "s"}, {"bomb", mebibyte}}), Out(), true, "IBM 866", nullptr, limits),
                     Unzip::EntryTooLarge);
        // The entry before the refused one was already extracted and stays; "bomb", at 1048576
        // bytes against 100000, leaves no file.
        EXPECT_EQ(Tree(m_dir / "out"), std::set<std::string>{"small"});

        // Each under the entry limit, together over the total.
        std::vector<ZipEntrySpec> many;
        for (int i = 0; i < 5; ++i) many.push_back({"part" + std::to_string(i), std::string(90000, 'p')});
        fs::remove_all(m_dir / "out");
        EXPECT_THROW(Unzip::DoUnzip(Make(many), Out(), true, "IBM 866", nullptr, limits), Unzip::EntryTooLarge);
        // Two parts make 180000 bytes; the third would bring the total to 270000, over 250000, so
        // it is refused without leaving a file.
        EXPECT_EQ(Tree(m_dir / "out"), (std::set<std::string>{"part0", "part1"}));

        // Declaring less than it holds: no more than the declared bytes are
        // ever written, and the entry fails its check.
        TestUtils::WriteZip((m_dir / "liar.zip").string(), {{"liar", mebibyte}});
        std::string bytes = TestUtils::ReadBytes((m_dir / "liar.zip").string());
        // A declared size of 1000 passes both limits, so only the handling of the data itself can
        // stop this entry.
        TestUtils::PatchDeclaredSizes(bytes, 1000);
        TestUtils::WriteBytes((m_dir / "liar.zip").string(), bytes);
        fs::remove_all(m_dir / "out");
        EXPECT_THROW(Unzip::DoUnzip(Q(m_dir / "liar.zip"), Out(), true, "IBM 866", nullptr, limits),
                     Utils::ZipArchive::ZipExceptionBadCRC);
        // The partial file remains after the failed check; file_size would throw if it were gone.
        EXPECT_LE(fs::file_size(m_dir / "out/liar"), 1000u);
    }
}
