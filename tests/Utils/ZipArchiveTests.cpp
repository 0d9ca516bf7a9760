/*
 * Checks Utils::ZipArchive as a position that moves over the entries of a zip file or of a zip
 * held in memory. A new archive stands on its first entry; Current() gives the item there, Read()
 * delivers its bytes in chunks until it returns true, and Next() moves on. The fixture writes real
 * archives into a temporary folder and can change their bytes to get broken ones. Bad archive data
 * raises exceptions, whereas calls in a wrong order or with wrong arguments end the process.
 */
#include "Utils/ZipArchive.h"

#include "Utils/StringUtils.h"

#include "Support/DeathTest.h"
#include "Support/HookSink.h"
#include "TempFolder.h"
#include "ThrownMessage.h"
#include "ZipFixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

namespace
{
    using Utils::ZipArchive;
    using TestUtils::ZipEntrySpec;

    // gtest makes a new fixture for each test, so each has a folder of its own and the default
    // file name cannot clash between tests.
    class ZipArchiveTest : public testing::Test
    {
    protected:
        // Within one test a second call with the default name writes to the same path, so an
        // archive still in use there needs another name for the new file.
        std::wstring Make(const std::vector<ZipEntrySpec>& entries, const std::string& name = "a.zip")
        {
            const std::string path = (m_dir / name).string();
            TestUtils::WriteZip(path, entries);
            return Utils::Utf8ToWstring(path);
        }

        // The archive of `entries`, changed by `patch`.
        std::wstring MakePatched(const std::vector<ZipEntrySpec>& entries,
                                 const std::function<void(std::string&)>& patch)
        {
            const std::wstring path = Make(entries);
            const std::string narrow = Utils::WstringToUtf8(path);
            std::string bytes = TestUtils::ReadBytes(narrow);
            // The patch gets the whole file and may change its length as well as its bytes, as the
            // case that inserts a prefix does.
            patch(bytes);
            TestUtils::WriteBytes(narrow, bytes);
            return path;
        }

        // Reads the current entry to its end in chunks of `chunk` bytes.
        static std::string ReadAll(Utils::ZipItemBase& item, int chunk = 64)
        {
            std::string all;
            std::vector<Platform::byte> buffer;
            bool end = false;
            while (!end)
            {
                end = item.Read(buffer, chunk);
                // Appends after every call, the last one included, and takes the whole buffer.
                // This relies on Read() leaving in it just the bytes of that call; otherwise a
                // short last chunk would bring back old ones.
                all.append(buffer.begin(), buffer.end());
            }
            return all;
        }

        // A small text, a compressible entry inside a folder, and one stored without compression,
        // which is what the third value asks for.
        const std::vector<ZipEntrySpec> m_three{
            {"one.txt", "first"}, {"dir/two.bin", std::string(3000, 'z')}, {"THREE", "3", true}};

        TestUtils::TempFolder m_dir;
    };

    TEST_F(ZipArchiveTest, WalksTheEntriesInDirectoryOrder)
    {
        ZipArchive archive(Make(m_three));
        std::vector<std::string> names;
        std::vector<std::string> data;
        // The loop tests at its end because the archive already stands on the first entry; calling
        // Next() first would skip "one.txt".
        do
        {
            names.push_back(archive.Current().Name());
            // Has to happen before Next(), since an item can no longer be read once the position
            // has left it.
            data.push_back(ReadAll(archive.Current()));
        } while (archive.Next());

        EXPECT_EQ(names, (std::vector<std::string>{"one.txt", "dir/two.bin", "THREE"}));
        EXPECT_EQ(data, (std::vector<std::string>{"first", std::string(3000, 'z'), "3"}));
        EXPECT_TRUE(archive.Eof());
        // Moving on at the end is harmless and may be repeated, but Current() has no item to give
        // there and throws.
        EXPECT_FALSE(archive.Next());
        EXPECT_TRUE(archive.Eof());
        EXPECT_THROW(archive.Current(), ZipArchive::ZipExceptionGeneral);

        // Items keep their name and sizes after the walk; First() starts again.
        EXPECT_EQ(archive.Item(1).Size(), 3000);
        // 3000 equal bytes must shrink, while the stored entry below keeps its single byte as it
        // is.
        EXPECT_LT(archive.Item(1).CompressedSize(), 3000);
        EXPECT_EQ(archive.Item(2).CompressedSize(), 1);
        archive.First();
        EXPECT_EQ(archive.Current().Name(), "one.txt");
        EXPECT_EQ(ReadAll(archive.Current()), "first");
    }

    TEST_F(ZipArchiveTest, FindsAnEntryIgnoringCase)
    {
        ZipArchive archive(Make({{"README.TXT", "r"}, {"other", "o"}}));
        EXPECT_TRUE(archive.SetCurrent("readme.txt"));
        EXPECT_EQ(archive.Current().Name(), "README.TXT");
        EXPECT_TRUE(archive.SetCurrent("OTHER"));
        EXPECT_EQ(ReadAll(archive.Current()), "o");
        // A failed search does not keep the old position: the archive is at its end afterwards,
        // and needs First() or a successful search before Current() can be used.
        EXPECT_FALSE(archive.SetCurrent("absent"));
        EXPECT_TRUE(archive.Eof());
    }

    TEST_F(ZipArchiveTest, ReportsTheEndOnTheCallAfterTheLastBytes)
    {
        ZipArchive archive(Make({{"ten", "0123456789"}}));
        // The cast holds because the items of a ZipArchive are ZipItem objects; the test needs the
        // concrete type to ask for the state.
        auto& item = static_cast<ZipArchive::ZipItem&>(archive.Current());
        char buffer[64];
        // Starts at a value no read can produce, so the 10 below must have been written by the
        // call.
        int read = -1;
        // The buffer has room for 64 bytes and the entry has ten, yet this call does not report
        // the end. Only the next one, which gets 0 bytes, does.
        EXPECT_FALSE(item.FileRead(buffer, sizeof buffer, read));
        EXPECT_EQ(read, 10);
        EXPECT_EQ(std::string(buffer, 10), "0123456789");
        EXPECT_EQ(item.GetState(), ZipArchive::ZipItem::stFileRead);
        EXPECT_TRUE(item.FileRead(buffer, sizeof buffer, read));
        EXPECT_EQ(read, 0);
        EXPECT_EQ(item.GetState(), ZipArchive::ZipItem::stFileReadDone);
    }

    TEST_F(ZipArchiveTest, ReadsAgainFromTheFirstByteAfterBeginRead)
    {
        const std::string data(1000, 'a');
        ZipArchive archive(Make({{"a", data + "tail"}}));
        Utils::ZipItemBase& item = archive.Current();
        std::vector<Platform::byte> buffer;
        // Stops in the middle of the entry, 100 of 1004 bytes in, so starting again has to discard
        // a read in progress.
        EXPECT_FALSE(item.Read(buffer, 100));
        item.FileBeginRead();
        // 1004 bytes in chunks of 333 are three full chunks and one of 5 bytes, the last "a" and
        // "tail", so a wrong restart would show in the compared text.
        EXPECT_EQ(ReadAll(item, 333), data + "tail");
        // And once more after the end was reached.
        item.FileBeginRead();
        EXPECT_EQ(ReadAll(item), data + "tail");
    }

    TEST_F(ZipArchiveTest, ArchivesItCannotOpenAreRefused)
    {
        struct Case
        {
            std::string name;
            // A function and not a finished path: the cases that use Make() all write to a.zip, so
            // each archive has to be made just before it is opened.
            std::function<std::wstring()> make;
            std::function<void(const std::wstring&)> expectThrow;
        };
        // The braces matter: ZipArchive(p) as a statement would declare a new variable p instead
        // of opening the path.
        const auto fileOpen = [](const std::wstring& p) { EXPECT_THROW(ZipArchive{p}, ZipArchive::ZipExceptionFileOpen); };
        const auto general = [](const std::wstring& p) { EXPECT_THROW(ZipArchive{p}, ZipArchive::ZipExceptionGeneral); };
        const std::vector<Case> cases{
            {"missing file", [&] { return Utils::Utf8ToWstring((m_dir / "missing.zip").string()); }, fileOpen},
            {"not a zip", [&] { return Utils::Utf8ToWstring(m_dir.MakeFile("text.zip", "plain text").string()); },
             fileOpen},
            // minizip finds no end record at offset 0: the empty archive
            // goes behind a prefix (as in a self-extracting archive).
            {"no entries", [&] { return MakePatched({}, [](std::string& b) { b.insert(0, "prefix"); }); },
             general},
            // A small archive announcing 65535 entries: no slot is made for them.
            {"forged entry count", [&] { return MakePatched({{"a", "x"}}, [](std::string& b) {
                                             TestUtils::PatchEntryCount(b, 0xFFFF); }); }, general},
            // minizip would leave a name of 1024 bytes unterminated.
            {"name of 1024 bytes", [&] { return Make({{std::string(1024, 'n'), "x"}}); }, general},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            c.expectThrow(c.make());
        }
        // A name of 1023 bytes still fits.
        ZipArchive fits(Make({{std::string(1023, 'n'), "x"}}, "fits.zip"));
        // 1023 characters and the terminating NUL fill 1024 bytes exactly, one less than the name
        // refused above.
        EXPECT_EQ(fits.Current().Name().size(), 1023u);
    }

    TEST_F(ZipArchiveTest, BadEntryDataRaisesOnTheReadThatMeetsIt)
    {
        // The stored text "0123456789" with one byte changed: the CRC check
        // at the end fails. An unknown method cannot be opened.
        const std::wstring badCrc = MakePatched({{"c", "0123456789", true}}, [](std::string& b) {
            // Works only because the entry is stored: the text then stands in the file as it is
            // and can be found. The length stays the same, so nothing but the checksum is wrong.
            b[b.find("0123456789")] = 'X';
        });
        {
            ZipArchive archive(badCrc);
            std::vector<Platform::byte> buffer;
            // The first read hands out all ten bytes, the changed one included, without complaint.
            // The checksum is compared only at the end, so data is not confirmed until a read has
            // reported the end.
            EXPECT_FALSE(archive.Current().Read(buffer, 64));
            EXPECT_THROW(archive.Current().Read(buffer, 64), ZipArchive::ZipExceptionBadCRC);
        }
        // Overwrites the a.zip used above, which is why the first archive lives in a block that
        // has closed by now.
        const std::wstring badMethod = MakePatched({{"m", "data"}}, [](std::string& b) {
            TestUtils::PatchMethod(b, 99);
        });
        ZipArchive archive(badMethod);
        std::vector<Platform::byte> buffer;
        // Made after the archive was opened, so the single record expected below belongs to the
        // failing read.
        TestSupport::HookSink hooks;
        EXPECT_EQ(TestUtils::ThrownMessage<ZipArchive::ZipExceptionGeneral>(
                      [&] { archive.Current().Read(buffer, 64); }),
                  L"ZipExceptionGeneral");
        EXPECT_EQ(hooks.Records().size(), 1u);
    }

    TEST_F(ZipArchiveTest, ReadsAnArchiveHeldInMemory)
    {
        const std::string bytes = TestUtils::ReadBytes(Utils::WstringToUtf8(Make(m_three)));
        // bytes is declared before the archive and therefore outlives it, so the pointer stays
        // valid for as long as the archive is used.
        ZipArchive archive(reinterpret_cast<const Platform::byte*>(bytes.data()), bytes.size());
        // The first entry is skipped unread, which must not disturb reading the second.
        ASSERT_TRUE(archive.Next());
        EXPECT_EQ(archive.Current().Name(), "dir/two.bin");
        EXPECT_EQ(ReadAll(archive.Current()), std::string(3000, 'z'));

        // Starts with the signature of a zip end record, but no valid record follows, so the
        // signature alone must not be enough.
        const std::string garbage = "PK\x05\x06 not an archive";
        EXPECT_THROW(ZipArchive(reinterpret_cast<const Platform::byte*>(garbage.data()), garbage.size()),
                     ZipArchive::ZipExceptionFileOpen);
    }

    TEST_F(ZipArchiveTest, MisuseIsFatal)
    {
        const std::wstring path = Make(m_three);
        // Asks for the failed condition and then the source path, so a failure raised by some
        // other component would not count.
        const auto fatal = [](const char* text) { return TestSupport::ContainsInOrder({text, "src/Utils/ZipArchive"}); };
        TestSupport::ExpectDeaths({
            {"reading an item the position has left", [path] {
                 ZipArchive archive(path);
                 Utils::ZipItemBase& first = archive.Current();
                 // The reference stays usable after the move, but its item is no longer the
                 // current one, and that state is what the read must refuse.
                 archive.Next();
                 std::vector<Platform::byte> buffer;
                 first.Read(buffer, 10);
             }, SIGTERM, fatal("m_state != stUnfocused")},
            {"reading past the end without starting again", [path] {
                 ZipArchive archive(path);
                 std::vector<Platform::byte> buffer;
                 // Runs until the end is reported. One more read is fatal and not just another
                 // "end"; FileBeginRead() would have to come first.
                 while (!archive.Current().Read(buffer, 10)) {}
                 archive.Current().Read(buffer, 10);
             }, SIGTERM, fatal("m_state != stFileReadDone")},
            {"a read of no bytes", [path] {
                 ZipArchive archive(path);
                 std::vector<Platform::byte> buffer;
                 // Getting 0 bytes is how the end shows, so a request for none could not be told
                 // from it.
                 archive.Current().Read(buffer, 0);
             }, SIGTERM, fatal("maxBytes > 0")},
            {"an item not yet visited", [path] {
                 ZipArchive archive(path);
                 // Items are made when the position reaches them. A new archive has visited only
                 // its first entry, so the slot at index 2 is still empty.
                 archive.Item(2);
             }, SIGTERM, fatal("m_items[indx] != 0")},
        });
    }
}
