// The archive extraction check keeps folders and JPEG pictures only, into
// "ext" beside the archive, and refuses to overwrite on a second run; the
// date-time check prints 32 captures 200 ms apart.

#include "Utils/ArchiveSelfTests.h"
#include "Utils/Unzip.h"

#include "Utils/TempFolder.h"
#include "Utils/ZipFixture.h"

#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    namespace fs = boost::filesystem;

    // Ten bytes before and after the marker: bytes 6..9 read "JFIF".
    const std::string c_jfif = std::string("\xFF\xD8\xFF\xE0\x00\x10", 6) + "JFIF" + std::string(10, '\x01');

    // Walks the whole tree under dir and returns each entry relative to dir with forward slashes,
    // a folder marked by a trailing slash: dir/photos becomes "photos/". Comparing the full set
    // therefore catches an entry that should not be there as well as a missing one.
    std::set<std::string> FilesUnder(const fs::path& dir)
    {
        // A set, because the directory iterator gives no fixed order.
        std::set<std::string> names;
        for (fs::recursive_directory_iterator it(dir), end; it != end; ++it)
        {
            names.insert(fs::relative(it->path(), dir).generic_string() + (fs::is_directory(it->path()) ? "/" : ""));
        }
        return names;
    }

    TEST(RunUnzipTest, KeepsFoldersAndJpegPicturesBesideTheArchiveOnce)
    {
        TestUtils::TempFolder dir;
        const fs::path archive = dir / "in.zip";
        // "\x8F\xE0\xA8" is "При" in code page IBM 866.
        TestUtils::WriteZip(archive.string(), {
                                                  {"photos/", ""},
                                                  {"photos/a.JpEg", "not a picture at all"},
                                                  {"photos/b.jpg", ""},
                                                  {"photos/\x8F\xE0\xA8.jpeg", "x"},
                                                  {"marked.bin", c_jfif},
                                                  {"short.bin", c_jfif.substr(0, 15)},
                                                  {"late.bin", "0123456789JFIF0123"},
                                                  {"other/notes.txt", "notes"},
                                              });
        // What decides each entry: a.JpEg and the empty b.jpg stay for their extension, whatever
        // their case or content; marked.bin (20 bytes) stays for "JFIF" at bytes 6 to 9. short.bin
        // has the marker too but only 15 bytes, and late.bin has it at byte 10, so both are
        // dropped.
        Utils::RunUnzipTest(QString::fromStdString(archive.string()));
        // The Cyrillic name is expected in UTF-8, converted from the code page bytes in the
        // archive. Neither notes.txt nor its folder "other/" may appear.
        EXPECT_EQ(FilesUnder(dir / "ext"),
                  (std::set<std::string>{"photos/", "photos/a.JpEg", "photos/b.jpg", "photos/\xD0\x9F\xD1\x80\xD0\xB8.jpeg",
                                         "marked.bin"}));
        EXPECT_EQ(TestUtils::ReadBytes((dir / "ext" / "marked.bin").string()), c_jfif);

        // Depends on the first run having filled "ext"; the same call on a fresh folder succeeds,
        // as above.
        EXPECT_THROW(Utils::RunUnzipTest(QString::fromStdString(archive.string())), Utils::Unzip::FileExists);
    }

    TEST(DtCaptureVisualCheck, Prints32CapturesTwoHundredMillisecondsApart)
    {
        QDateTime clock(QDate(2026, 1, 2), QTime(3, 4, 5, 6));
        std::vector<int> pauses;
        std::ostringstream out;
        Utils::DtCaptureVisualCheck(
            [&] {
                // Hands out the time before advancing it, so the first capture is the start value.
                // The clock moves per reading and not per pause, so the test takes no real time.
                const QDateTime now = clock;
                clock = clock.addMSecs(200);
                return now;
            },
            [&](int ms) { pauses.push_back(ms); }, out);

        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), 32u);
        EXPECT_EQ(lines.front(), "2.1.2026 3:04:05.006");
        EXPECT_EQ(lines[1], "2.1.2026 3:04:05.206");
        // 31 steps of 200 ms after the first line: 5.006 s + 6.2 s = 11.206 s.
        EXPECT_EQ(lines.back(), "2.1.2026 3:04:11.206");
        // One pause per capture, 32 in all, although only 31 gaps lie between the lines.
        EXPECT_EQ(pauses, std::vector<int>(32, 200));
    }
}
