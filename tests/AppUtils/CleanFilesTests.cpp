// AppUtils::CleanFiles and CleanFilesDataFromJson: which entries remain by
// count and by size, masks and skips, the recursive walk (sub-folders, links
// that must not be followed, a link loop), equal times, invalid data, and
// entries that vanish or cannot be removed during the clean.

#include "AppUtils/CleanFiles.h"

#include "Utils/TempFolder.h"
#include "ZevLogV2/LogCapture.h"

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
    namespace fs = boost::filesystem;

    // Exactly 1 MiB (1024 * 1024 bytes), so that two such files fill a limit of MaxFilesSizeMb = 2
    // to the last byte and a third one goes over it.
    const std::string c_mb(1048576, 'x');

    // A folder of files whose modification times are set: Make(name, age)
    // gives a file age seconds older than a fixed "now".
    class CleanFolder : public TestUtils::TempFolder
    {
    public:
        // The name may hold sub-folders, as in "sub/a". Creating an entry also changes the time of
        // the folder it lies in, so a test that needs a given folder time has to set that time
        // after the last Make below the folder.
        fs::path Make(const std::string& name, int age, const std::string& bytes = "x") const
        {
            const fs::path path = MakeFile(name, bytes);
            // The time is set after the content is written, because writing would set it to the
            // current time.
            fs::last_write_time(path, c_now - age);
            return path;
        }

        // Also used on a folder that exists already, to set its age again once its content is in
        // place.
        fs::path Folder(const std::string& name, int age) const
        {
            const fs::path path = MakeFolder(name);
            fs::last_write_time(path, c_now - age);
            return path;
        }

        // Every entry below the folder, as paths relative to it.
        std::set<std::string> Entries() const
        {
            // A set, because the walk gives no promised order and the tests compare whole folders.
            std::set<std::string> names;
            // By default this iterator lists a link to a directory without entering it, so the
            // walk ends even when a link points back to the folder itself.
            for (fs::recursive_directory_iterator it(Dir()), end; it != end; ++it)
            {
                names.insert(it->path().lexically_relative(Dir()).string());
            }
            return names;
        }

        // The masks keep their defaults here. A count of 0 lets nothing remain, while a size of 0
        // sets no size limit.
        AppUtils::CleanFilesData Data(std::uint32_t count, std::uint32_t sizeMb) const
        {
            AppUtils::CleanFilesData data;
            data.DirPath = Dir();
            data.RemainFilesCnt = count;
            data.MaxFilesSizeMb = sizeMb;
            return data;
        }

    private:
        // A fixed time rather than the clock, so the ages between entries are exact whatever the
        // speed of the test. The tests that set a folder's time directly repeat this number and
        // must change together with it.
        const std::time_t c_now = 1700000000;
    };

    // The cleaner writes to the process's root node: while it lives, this
    // direction keeps the lines "<path>|<tag>|<text>" that reach the root,
    // and runs onLine on each.
    class RootCapture
    {
    public:
        class Device : public ZevLogV2::IOutputDevice
        {
        public:
            void Write(const std::wstring& text) override
            {
                // Each wide character is cut to one char, which keeps the text intact only for
                // plain ASCII such as the messages and paths used here.
                lines.emplace_back(text.begin(), text.end());
                // The line is stored first, so onLine finds it in lines as well. The reference it
                // gets holds only until another line is added.
                if (onLine) onLine(lines.back());
            }

            std::vector<std::string> lines;
            // May stay empty. A test sets it to act in the middle of a clean, at the moment a
            // certain line is written.
            std::function<void(const std::string&)> onLine;
        };

        // The device is shared with the logger's direction, so the test can read the lines while
        // the logger still writes to it.
        RootCapture() : m_device(boost::make_shared<Device>())
        {
            ZevLogV2::Instance().ChangeDirections([this](ZevLogV2::LogDirections& dirs) {
                dirs.Add(LogTest::MakeDirection("clean-capture", boost::make_shared<LogTest::CaptureFormatter>(),
                                                m_device));
            });
            // Lines written while the direction was being added are dropped, so a test sees only
            // what comes after the constructor.
            m_device->lines.clear();
        }

        // The direction is found by its name, which must match the one given in the constructor.
        // Left in place, it would keep the device alive and go on collecting the lines of later
        // tests.
        ~RootCapture()
        {
            ZevLogV2::Instance().ChangeDirections(
                [](ZevLogV2::LogDirections& dirs) { dirs.Remove("clean-capture"); });
        }

        Device& Captured() { return *m_device; }

        // The captured lines that start with prefix.
        std::vector<std::string> Lines(const std::string& prefix) const
        {
            std::vector<std::string> found;
            for (const std::string& line : m_device->lines)
            {
                // Searching backwards from position 0 can match only at the start, which makes
                // this a starts-with test. The prefix "R|" therefore leaves out nodes below the
                // root, whose path goes on after the R.
                if (line.rfind(prefix, 0) == 0) found.push_back(line);
            }
            return found;
        }

    private:
        boost::shared_ptr<Device> m_device;
    };

    // Case is ignored, so ".*\\.log" also finds "older.LOG.1".
    QRegExp Rx(const char* pattern)
    {
        return QRegExp(pattern, Qt::CaseInsensitive, QRegExp::RegExp);
    }

    TEST(CleanFiles, KeepsTheNewestByCountAndSize)
    {
        // One row: the two limits, the number of entries CleanFiles must report as removed, and
        // the names that must be left of f1 to f5.
        struct Case
        {
            const char* name;
            std::uint32_t count;
            std::uint32_t sizeMb;
            int removed;
            std::set<std::string> remaining;
        };
        // The files are 1 MiB each. With 2 MiB allowed, f1 and f2 reach exactly 2 and stay, and f3
        // would make 3. With 1 MiB allowed only f1 fits. With a count of 2 and 5 MiB all five fit
        // by size, so the count decides. The largest 32-bit count guards against arithmetic such
        // as count + 1, which would wrap to 0 and remove everything.
        const std::vector<Case> cases = {
            {"count 3", 3, 0, 2, {"f1", "f2", "f3"}},
            {"size 2 MiB", 10, 2, 3, {"f1", "f2"}},
            {"count 2 within size", 2, 5, 3, {"f1", "f2"}},
            {"size below one file", 10, 1, 4, {"f1"}},
            {"count 0 removes all", 0, 0, 5, {}},
            {"count 2^32 - 1 keeps all", 0xFFFFFFFF, 0, 0, {"f1", "f2", "f3", "f4", "f5"}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            // A new folder for each row, since the clean before has removed files.
            CleanFolder dir;
            for (int i = 1; i <= 5; ++i)
            {
                // f1 is 10 seconds old and f5 is 50, so a higher number means an older file, one
                // that goes sooner.
                dir.Make("f" + std::to_string(i), i * 10, c_mb);
            }
            EXPECT_EQ(AppUtils::CleanFiles(dir.Data(c.count, c.sizeMb)), c.removed);
            EXPECT_EQ(dir.Entries(), c.remaining);
        }
    }

    // Both limits let nothing remain by count, so the patterns alone decide what stays.
    // "oldest.txt" stays because the mask does not find it, and "in-use.log" because the skip
    // pattern does.
    TEST(CleanFiles, MasksAndSkipsSearchAnywhereInTheName)
    {
        CleanFolder dir;
        dir.Make("old.log", 50);
        dir.Make("older.LOG.1", 60);
        dir.Make("oldest.txt", 70);
        dir.Make("in-use.log", 80);

        AppUtils::CleanFilesData data = dir.Data(0, 0);
        // The pattern has no anchors, and "older.LOG.1" goes on after the extension, so a match of
        // the whole name would miss it.
        data.RxFileMask = Rx(".*\\.log");
        // Escaping makes the dot match only a dot. The temporary string lives until the end of the
        // full expression, so the pointer is valid for the whole call.
        data.RxFileSkip = Rx(QRegExp::escape("in-use.log").toStdString().c_str());
        // The mask finds three names and the skip takes one back, which leaves two to remove.
        EXPECT_EQ(AppUtils::CleanFiles(data), 2);
        EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in-use.log", "oldest.txt"}));
    }

    TEST(CleanFiles, WalksSubFoldersButNoLinks)
    {
        CleanFolder outside;
        outside.Make("keep-me", 1000);
        CleanFolder dir;
        dir.Make("new", 10);
        dir.Make("sub/a", 20);
        fs::create_directory_symlink(outside.Dir(), dir / "link-out");
        // A link from "sub" back to the folder above it: a walk that followed links would go round
        // through sub/loop/sub/loop.
        fs::create_directory_symlink(dir.Dir(), dir / "sub" / "loop");
        // Set only now, because creating "a" and the link inside "sub" changed the folder's time.
        dir.Folder("sub", 25);
        dir.Folder("empty", 30);
        // A link's time is its target's.
        fs::last_write_time(outside.Dir(), 1700000000 - 1000);
        // Comes last, since creating entries touched this folder as well. It also gives sub/loop
        // its age of 5, which makes the link the newest entry.
        fs::last_write_time(dir.Dir(), 1700000000 - 5);

        // Newest first: sub/loop (5), new (10), sub/a (20), sub (25), empty
        // (30), link-out (1000). Two remain; "sub" still holds its link, so
        // its removal fails and it stays; the links are never walked, and
        // removing link-out leaves its target alone.
        EXPECT_EQ(AppUtils::CleanFiles(dir.Data(2, 0)), 3);
        // The three removed are sub/a, empty and link-out. The failed removal of "sub" is not part
        // of the returned number.
        EXPECT_EQ(dir.Entries(), (std::set<std::string>{"new", "sub", "sub/loop"}));
        EXPECT_EQ(outside.Entries(), std::set<std::string>{"keep-me"});
    }

    // The order in which a directory lists its entries is not fixed, so the test reads that order
    // first and does not assume that "a" comes before "b".
    TEST(CleanFiles, OfEqualTimesTheOneMetLaterIsOlder)
    {
        CleanFolder dir;
        dir.Make("a", 10);
        dir.Make("b", 10);
        std::vector<std::string> walk;
        for (fs::directory_iterator it(dir.Dir()), end; it != end; ++it)
        {
            walk.push_back(it->path().filename().string());
        }
        // Stops the test here if the walk found anything else, because walk[0] is read below.
        ASSERT_EQ(walk.size(), 2u);

        EXPECT_EQ(AppUtils::CleanFiles(dir.Data(1, 0)), 1);
        EXPECT_EQ(dir.Entries(), std::set<std::string>{walk[0]});
    }

    // Every data set here lets nothing remain, so one that was wrongly accepted could delete the
    // file. The result -1 sets a refusal apart from 0, a clean that removed nothing.
    TEST(CleanFiles, InvalidDataOrFolder)
    {
        CleanFolder dir;
        const fs::path file = dir.Make("file", 10);
        AppUtils::CleanFilesData badMask = dir.Data(0, 0);
        badMask.RxFileMask = Rx("(unclosed");
        AppUtils::CleanFilesData badSkip = dir.Data(0, 0);
        badSkip.RxFileSkip = Rx("[");
        AppUtils::CleanFilesData noPath = dir.Data(0, 0);
        noPath.DirPath.clear();
        AppUtils::CleanFilesData missing = dir.Data(0, 0);
        missing.DirPath = dir / "missing";
        AppUtils::CleanFilesData aFile = dir.Data(0, 0);
        // This path exists but is no folder, so a check for existence alone would let it through.
        aFile.DirPath = file;

        for (const AppUtils::CleanFilesData& data : {badMask, badSkip, noPath, missing, aFile})
        {
            SCOPED_TRACE(data.ToString());
            EXPECT_EQ(AppUtils::CleanFiles(data), -1);
            EXPECT_TRUE(fs::exists(file));
        }
        EXPECT_FALSE(badMask.IsValid());
        // IsValid accepts a folder that does not exist. That is found only when CleanFiles runs,
        // which then returns -1 as it does for invalid data.
        EXPECT_TRUE(missing.IsValid());
    }

    // A limit that was not set prints as words and one that was set as its number. The text has no
    // line break at its end, and the patterns print as they were written.
    TEST(CleanFiles, DataText)
    {
        AppUtils::CleanFilesData data;
        data.DirPath = "/var/log/app";
        EXPECT_EQ(data.ToString(),
                  L"DirPath: /var/log/app\nRemainFilesCnt: all\nMaxFilesSizeMb: no limit\nRxFileMask: \nRxFileSkip: ");
        data.RemainFilesCnt = 16;
        data.MaxFilesSizeMb = 20;
        data.RxFileMask = Rx(".*\\.log");
        data.RxFileSkip = Rx("x");
        EXPECT_EQ(data.ToString(),
                  L"DirPath: /var/log/app\nRemainFilesCnt: 16\nMaxFilesSizeMb: 20\nRxFileMask: .*\\.log\nRxFileSkip: x");
    }

    TEST(CleanFiles, DataFromJson)
    {
        // In the raw string the JSON text holds two backslashes, which JSON reads as one, so the
        // pattern becomes \.LOG$. The unknown key "other" is ignored, though its value is an
        // array.
        const boost::optional<AppUtils::CleanFilesData> full = AppUtils::CleanFilesDataFromJson(
            LR"({"path": "/tmp/x", "max_cnt": 10, "max_size_mb": 20, "regexp_mask": "\\.LOG$",
                 "regexp_skip": "keep", "other": [1, 2]})");
        ASSERT_TRUE(full);
        EXPECT_EQ(full->DirPath, fs::path("/tmp/x"));
        EXPECT_EQ(full->RemainFilesCnt, 10u);
        EXPECT_EQ(full->MaxFilesSizeMb, 20u);
        EXPECT_EQ(full->RxFileMask.pattern(), "\\.LOG$");
        // The pattern is in capitals and the name is not, so this passes only if the parser builds
        // patterns that ignore case.
        EXPECT_TRUE(full->RxFileMask.indexIn("a.log") >= 0);
        EXPECT_EQ(full->RxFileSkip.pattern(), "keep");

        const boost::optional<AppUtils::CleanFilesData> pathOnly =
            AppUtils::CleanFilesDataFromJson(LR"({"path": "/tmp/x"})");
        ASSERT_TRUE(pathOnly);
        // A missing max_cnt becomes 0, and a clean with count 0 keeps nothing; a missing
        // max_size_mb becomes 0 too, which means no size limit.
        EXPECT_EQ(pathOnly->RemainFilesCnt, 0u);
        EXPECT_EQ(pathOnly->MaxFilesSizeMb, 0u);
        EXPECT_TRUE(pathOnly->RxFileMask.isEmpty());
        EXPECT_TRUE(pathOnly->RxFileSkip.isEmpty());

        // Refused are empty text, text that is no JSON, a missing path, a number given as a
        // string, a negative count, a size of 2^32 (one more than 32 bits hold), a root that is an
        // array, and a path that is an object.
        for (const wchar_t* text : {L"", L"not json", L"{\"max_cnt\": 1}", L"{\"path\": \"/x\", \"max_cnt\": \"10\"}",
                                    L"{\"path\": \"/x\", \"max_cnt\": -1}", L"{\"path\": \"/x\", \"max_size_mb\": 4294967296}",
                                    L"[1, 2]", L"{\"path\": {}}"})
        {
            SCOPED_TRACE(text);
            EXPECT_FALSE(AppUtils::CleanFilesDataFromJson(text));
        }
    }

    TEST(CleanFiles, ReportsWhatItRemovesAndWhy)
    {
        CleanFolder dir;
        for (int i = 1; i <= 5; ++i)
        {
            dir.Make("f" + std::to_string(i), i * 10, c_mb);
        }
        // The newest entry, yet it uses up neither limit. Its one byte would push f2 over 2 MiB,
        // and its place in the count would make f4 the fifth entry, to be removed by count.
        dir.Make("skip.me", 1);
        // f1 and f2 fill the 2 MiB, f3 and f4 are over the size only, and f5 is over both limits.
        // For f5 the count is the reason reported.
        AppUtils::CleanFilesData data = dir.Data(4, 2);
        data.RxFileSkip = Rx("skip");

        RootCapture capture;
        EXPECT_EQ(AppUtils::CleanFiles(data), 3);
        const std::string f = (dir / "f").string();
        const std::wstring dataText = data.ToString();
        // The order is part of the check: the data first, then the skipped file, then the removals
        // from the newest to the oldest.
        EXPECT_EQ(capture.Lines("R|"),
                  (std::vector<std::string>{
                      "R|User|CleanFiles",
                      "R|User|" + std::string(dataText.begin(), dataText.end()),
                      "R|User|Skip file: " + (dir / "skip.me").string(),
                      "R|User|Removing by size: " + f + "3",
                      "R|User|Removing by size: " + f + "4",
                      "R|User|Removing by cnt: " + f + "5",
                  }));
    }

    // By age the order is full/inside (5), f1 (10), f2 (20), full (30), f4 (40), f5 (50). The
    // first two remain, and each of the other four is tried in turn.
    TEST(CleanFiles, EntriesThatVanishOrStayDoNotStopTheClean)
    {
        CleanFolder dir;
        dir.Make("f1", 10);
        dir.Make("f2", 20);
        dir.Make("full/inside", 5);
        dir.Folder("full", 30);
        dir.Make("f4", 40);
        dir.Make("f5", 50);

        // Another process removes f4 just as f2 is being removed.
        RootCapture capture;
        capture.Captured().onLine = [&](const std::string& line) {
            // Compares the whole line, so it acts once, for f2. By then f4 is already on the list
            // to be removed, and it is gone when its turn comes.
            if (line == "R|User|Removing by cnt: " + (dir / "f2").string()) fs::remove(dir / "f4");
        };
        // Only "full/inside" and "f1" remain by count; the non-empty folder
        // cannot be removed and the vanished file is reported.
        EXPECT_EQ(AppUtils::CleanFiles(dir.Data(2, 0)), 2);
        EXPECT_EQ(dir.Entries(), (std::set<std::string>{"f1", "full", "full/inside"}));
        EXPECT_EQ(capture.Lines("R|Warning|"),
                  (std::vector<std::string>{
                      "R|Warning|Cannot remove the file by cnt: " + (dir / "full").string(),
                      "R|Warning|File doesn'e exist: " + (dir / "f4").string(),
                  }));
    }

    TEST(CleanFiles, WarningsForInvalidInput)
    {
        CleanFolder dir;
        AppUtils::CleanFilesData missing = dir.Data(0, 0);
        missing.DirPath = dir / "missing";
        AppUtils::CleanFilesData badMask = dir.Data(0, 0);
        badMask.RxFileMask = Rx("(");

        // Lives through all five calls below, so the warnings come in the order of the calls.
        RootCapture capture;
        AppUtils::CleanFiles(missing);
        AppUtils::CleanFiles(badMask);
        EXPECT_FALSE(AppUtils::CleanFilesDataFromJson(L"{\"max_cnt\": 1}"));
        // This input and the next one are both refused but add only one line with the tag Warning
        // between them, so five calls give four lines.
        EXPECT_FALSE(AppUtils::CleanFilesDataFromJson(L"{\"path\": \"/x\", \"max_cnt\": \"1\"}"));
        EXPECT_FALSE(AppUtils::CleanFilesDataFromJson(L"not json"));
        EXPECT_EQ(capture.Lines("R|Warning|"),
                  (std::vector<std::string>{
                      "R|Warning|CleanFiles: path doesn't exist or it isn't directory: " + missing.DirPath.string(),
                      "R|Warning|CleanFiles: Invalid data",
                      "R|Warning|There is no path in JSON: {\"max_cnt\": 1}",
                      "R|Warning|CleanFiles: Invalid data",
                  }));
    }
}
