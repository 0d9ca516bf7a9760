/*
 * Makes archives with Utils::ZipMake from files laid out in a temporary folder and checks the
 * results independently: with Info-ZIP's unzip, with the project's own reader through ReadBack,
 * with minizip's unzip calls and by looking at the raw bytes. The failure cases compare the thrown
 * text and then read the partial archive back. The log case runs in a process of its own, because
 * it redirects the debug log.
 */
#include "Utils/ZipMake.h"

#include "Utils/DebugLogFile.h"
#include "Utils/StringUtils.h"
#include "Utils/ZipArchive.h"

#include "Support/OwnProcess.h"
#include "TempFolder.h"
#include "ThrownMessage.h"
#include "ZipFixture.h"

#include <minizip/unzip.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
    namespace fs = boost::filesystem;

    // Name and content compared as one value, so that a single EXPECT_EQ on two vectors checks the
    // number of entries, their order, their names and their bytes.
    struct Entry
    {
        std::string name;
        std::string data;
        bool operator==(const Entry&) const = default;
    };

    // Used by gtest when a comparison fails. It prints the size in place of the data, which keeps
    // 300000 random bytes out of the message.
    std::ostream& operator<<(std::ostream& os, const Entry& e)
    {
        return os << e.name << " (" << e.data.size() << " bytes)";
    }

    // The archive read back with the system's own reader.
    std::vector<Entry> ReadBack(const fs::path& archivePath)
    {
        Utils::ZipArchive archive(Utils::Utf8ToWstring(archivePath.string()));
        std::vector<Entry> entries;
        // The reader stands on the first entry once constructed, and its constructor throws for an
        // archive without entries, so the body can run before Next is asked.
        do
        {
            Utils::ZipItemBase& item = archive.Current();
            Entry e{item.Name(), std::string()};
            std::vector<Platform::byte> buffer;
            bool end = false;
            while (!end)
            {
                // The buffer is appended after the call that reports the end as well, so a last
                // piece delivered together with the end flag is not lost.
                end = item.Read(buffer, 4096);
                e.data.append(buffer.begin(), buffer.end());
            }
            entries.push_back(e);
        } while (archive.Next());
        return entries;
    }

    // Runs Info-ZIP's test of the archive; its verdict and output.
    bool UnzipTestPasses(const fs::path& archivePath, std::string& output)
    {
        // The time limit turns a hanging unzip into a failure, and stderr is merged into stdout
        // because popen passes on only the latter.
        const std::string command = "timeout 60 unzip -t '" + archivePath.string() + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return false;
        char chunk[512];
        // Appends to the caller's string without clearing it. The pipe is drained before pclose,
        // so that unzip can finish writing and return its real status.
        for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
        // Zero means that unzip ran and exited with 0. A missing program, a timeout or a warning
        // gives a nonzero status and counts as a failure.
        return pclose(pipe) == 0;
    }

    class ZipMakeTest : public testing::Test
    {
    protected:
        TestUtils::TempFolder m_dir;
    };

    TEST_F(ZipMakeTest, WrittenArchivesReadBackWithUnzipAndOurReader)
    {
        std::string random(300000, '\0');
        unsigned state = 12345;
        // A linear congruential generator with a fixed seed gives the same bytes on every run. The
        // shift takes bits 16 to 23, since the lowest bits of such a generator repeat after short
        // periods.
        for (char& c : random) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 16);

        const fs::path root = m_dir.MakeFolder("data");
        const fs::path mapped = m_dir.MakeFile("data/x/mapped.txt", "mapped");
        const fs::path relative = m_dir.MakeFile("data/x/y.bin", random);
        const fs::path empty = m_dir.MakeFile("data/empty", "");
        const fs::path fallback = m_dir.MakeFile("data/x/fallback.txt", std::string(50000, 'f'));
        const fs::path archive = m_dir / "made.zip";
        // An unrelated file already sits at the target path. ZipMake has to replace it, as
        // leftovers would upset unzip or the exact entry list below.
        m_dir.MakeFile("made.zip", "an older file of that name");

        // Covers the three ways to a name: mapped.txt takes its mapped name, y.bin and empty have
        // no mapping and become paths relative to the root, and fallback.txt, mapped to an empty
        // name, is treated as if it had none.
        Utils::ZipMake(archive, {mapped, relative, empty, fallback}, root,
                       {{mapped, L"docs/a.txt"}, {fallback, L""}});

        std::string output;
        EXPECT_TRUE(UnzipTestPasses(archive, output)) << output;
        EXPECT_EQ(ReadBack(archive), (std::vector<Entry>{{"docs/a.txt", "mapped"},
                                                         {"x/y.bin", random},
                                                         {"empty", ""},
                                                         {"x/fallback.txt", std::string(50000, 'f')}}));

        // Without a root, entries take the bare file name; names are UTF-8.
        const fs::path named = m_dir.MakeFile("data/x/\xc3\xa9t\xc3\xa9.txt", "summer");
        Utils::ZipMake(m_dir / "bare.zip", {relative, named}, fs::path(), {});
        output.clear();
        EXPECT_TRUE(UnzipTestPasses(m_dir / "bare.zip", output)) << output;
        EXPECT_EQ(ReadBack(m_dir / "bare.zip"),
                  (std::vector<Entry>{{"y.bin", random}, {"\xc3\xa9t\xc3\xa9.txt", "summer"}}));
    }

    TEST_F(ZipMakeTest, EntriesAreDeflatedWithoutTimeStamps)
    {
        const fs::path file = m_dir.MakeFile("big.txt", std::string(100000, 'd'));
        Utils::ZipMake(m_dir / "d.zip", {file}, fs::path(), {});

        unzFile zip = unzOpen64((m_dir / "d.zip").string().c_str());
        ASSERT_NE(zip, nullptr);
        ASSERT_EQ(unzGoToFirstFile(zip), UNZ_OK);
        unz_file_info info{};
        ASSERT_EQ(unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0), UNZ_OK);
        // The info structure was filled by the call above and does not depend on the handle, so it
        // can be checked after closing.
        unzClose(zip);
        EXPECT_EQ(info.compression_method, static_cast<uLong>(Z_DEFLATED));
        EXPECT_EQ(info.uncompressed_size, 100000u);
        // 100000 equal characters deflate to far less than 1000 bytes, while a stored entry would
        // keep its full size.
        EXPECT_LT(info.compressed_size, 1000u);
        EXPECT_EQ(info.tmu_date.tm_year, 1980u);   // the all-zero date, not the time of writing
        EXPECT_EQ(info.flag & 0x800, 0u);       // no UTF-8 flag
    }

    TEST_F(ZipMakeTest, AnEmptyListMakesAnArchiveWithoutEntries)
    {
        Utils::ZipMake(m_dir / "none.zip", {}, fs::path(), {});
        // Only the end record, announcing no entries.
        const std::string bytes = TestUtils::ReadBytes((m_dir / "none.zip").string());
        // 22 bytes is the fixed length of an end record without a comment, so nothing can stand
        // before it.
        ASSERT_EQ(bytes.size(), 22u);
        EXPECT_EQ(bytes.substr(0, 4), TestUtils::c_endRecord);
        // Bytes 8 to 11 hold two 16-bit entry counts, for this disk and in total.
        EXPECT_EQ(bytes.substr(8, 4), std::string(4, '\0'));
        EXPECT_THROW(Utils::ZipArchive(Utils::Utf8ToWstring((m_dir / "none.zip").string())),
                     Utils::ZipArchive::ZipException);
    }

    TEST_F(ZipMakeTest, FailuresRaiseAndKeepTheEntriesFinishedBefore)
    {
        const fs::path good = m_dir.MakeFile("good.txt", "good");
        const fs::path missing = m_dir / "missing.txt";
        EXPECT_EQ(TestUtils::ThrownMessage<ESS::Exception>(
                      [&] { Utils::ZipMake(m_dir / "part.zip", {good, missing}, fs::path(), {}); }),
                  Utils::Utf8ToWstring("Can't read file " + missing.string()));
        // A zip's central directory is written last, so reading the entry back shows that the
        // archive was properly closed although the call threw.
        EXPECT_EQ(ReadBack(m_dir / "part.zip"), (std::vector<Entry>{{"good.txt", "good"}}));

        // An archive in a folder that does not exist cannot be created.
        const fs::path nowhere = m_dir / "no/such/folder/a.zip";
        EXPECT_EQ(TestUtils::ThrownMessage<ESS::Exception>(
                      [&] { Utils::ZipMake(nowhere, {good}, fs::path(), {}); }),
                  Utils::Utf8ToWstring("Can't open zip " + nowhere.string()));

        // A file too large for an entry without ZIP64 (sparse: no disk used).
        const fs::path huge = m_dir / "huge.bin";
        m_dir.MakeFile("huge.bin", "");
        // 0x100000000 is 4294967296, one more than the largest size a 32-bit field can hold.
        fs::resize_file(huge, 0x100000000ull);
        EXPECT_EQ(TestUtils::ThrownMessage<ESS::Exception>(
                      [&] { Utils::ZipMake(m_dir / "huge.zip", {good, huge}, fs::path(), {}); }),
                  Utils::Utf8ToWstring("File too large for zip " + huge.string()));
        EXPECT_EQ(ReadBack(m_dir / "huge.zip"), (std::vector<Entry>{{"good.txt", "good"}}));

        // A folder is no file to copy.
        const fs::path folder = m_dir.MakeFolder("folder");
        const std::wstring msg = TestUtils::ThrownMessage<ESS::Exception>(
            [&] { Utils::ZipMake(m_dir / "dir.zip", {good, folder}, fs::path(), {}); });
        // Opening a folder for reading may succeed or fail depending on the platform, so either
        // message is accepted. The rfind call with position 0 tests for a prefix.
        EXPECT_TRUE(msg == L"Bad file size!" || msg.rfind(L"Can't read file ", 0) == 0) << Utils::WstringToUtf8(msg);
        // Only the first entry is compared, which leaves open whether an entry was begun for the
        // folder.
        EXPECT_EQ(ReadBack(m_dir / "dir.zip").front(), (Entry{"good.txt", "good"}));
    }

    TEST_F(ZipMakeTest, WritesWhatItDoesToTheDebugLog)
    {
        const fs::path a = m_dir.MakeFile("root/a.txt", "a");
        const fs::path b = m_dir.MakeFile("root/sub/b.txt", "b");
        const fs::path root = m_dir / "root";
        const fs::path archive = m_dir / "log.zip";
        TestSupport::RunInOwnProcess([&](TestSupport::ChildChecks& checks) {
            std::wstring log;
            // The bar marks the end of each call to the redirect. The expected text thereby also
            // checks that the summary, from the archive path through the names map, arrives as one
            // call, followed by one call per added file.
            Utils::DebugLogFile::SetRedirect([&](const std::wstring& line) { log += line + L"|"; });
            Utils::ZipMake(archive, {a, b}, root, {{b, L"renamed.txt"}});
            const std::wstring expected =
                L"ZipMake to " + Utils::Utf8ToWstring(archive.string()) + L"\n" +
                L"rootPath: " + Utils::Utf8ToWstring(root.string()) + L"\n" +
                L"File to add: " + Utils::Utf8ToWstring(a.string()) + L"\n" +
                L"File to add: " + Utils::Utf8ToWstring(b.string()) + L"\n" +
                L"namesMap:\n" +
                L"Path " + Utils::Utf8ToWstring(b.string()) + L" mapped to renamed.txt\n|" +
                L"Adding to zip " + Utils::Utf8ToWstring(a.string()) + L" as a.txt\n|" +
                L"Adding to zip " + Utils::Utf8ToWstring(b.string()) + L" as renamed.txt\n|";
            checks.ExpectEq(Utils::WstringToUtf8(log), Utils::WstringToUtf8(expected), "debug log");
            checks.Finish();
        });
    }
}
