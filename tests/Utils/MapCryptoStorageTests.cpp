// The masked name/value store: the record lines on disk, values of any bytes
// read back by a new store, files that do not load (with and without the
// delete flag), a failed save that keeps the old file, and the fatal misuses.

#include "Utils/MapCryptoStorage.h"
#include "Utils/IStoragable.h"

#include "Support/DeathTest.h"
#include "TempFolder.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace
{
    namespace fs = boost::filesystem;

    // Drives the store through real files in temporary folders and compares both the raw text on
    // disk and the values read back. A store tries to load its file when constructed, changes made
    // with SetField stay in memory, and Save writes them out. The tests therefore build a second
    // store on the same path to see what reached the disk. The flag given to the constructor
    // decides whether a file that fails to load is removed. AllBytes supplies a value holding each
    // byte once.
    std::string AllBytes()
    {
        std::string all;
        // The counter is an int because a char could not reach 256 to end the loop.
        for (int b = 0; b < 256; ++b) all += char(b);
        return all;
    }

    TEST(MapCryptoStorage, RecordsAreWrittenInNameOrderWithValuesMasked)
    {
        TestUtils::TempFolder dir;
        const fs::path file = dir / "store.txt";
        Utils::MapCryptoStorage store(file, true);
        EXPECT_TRUE(store.IsEmpty());
        // Constructing a store does not create its file; the file appears with Save.
        EXPECT_FALSE(fs::exists(file));

        store.SetField("b", "first");
        // Setting a field again replaces its value, so "first" must not appear in the file.
        store.SetField("b", "AB");
        store.SetField("a", "x");
        store.SetField("c", "");
        store.Save();

        // Each value byte becomes two hex digits: "AB" gives 3075, and an empty value leaves
        // nothing after "Val=". The fields were set as b, a, c but are written as a, b, c.
        EXPECT_EQ(TestUtils::TempFolder::Read(file), "Name=a###Val=09\nName=b###Val=3075\nName=c###Val=\n");
        EXPECT_FALSE(fs::exists(dir / "store.txt.tmp"));
    }

    TEST(MapCryptoStorage, ValuesOfAnyBytesReadBackInANewStore)
    {
        TestUtils::TempFolder dir;
        const fs::path file = dir / "store.txt";
        // One value contains "###", "=" and line breaks, which would split a record if written
        // plainly. In hex form they cannot clash with the record's own syntax.
        const std::vector<std::pair<std::string, std::string>> fields = {
            {"plain", "Value42"},
            {"all bytes", AllBytes()},
            {"separators", "a###b=c\r\nd\n"},
            {"empty", ""},
            {"\xD0\x96\xD0\xB8\xD0\xB2", "utf-8 name"},
        };
        {
            Utils::MapCryptoStorage store(file, true);
            for (const auto& [name, value] : fields) store.SetField(name, value);
            store.Save();
        }

        Utils::MapCryptoStorage reread(file, true);
        // The delete flag was set, so a file that is still there has loaded.
        ASSERT_TRUE(fs::exists(file));
        for (const auto& [name, value] : fields)
        {
            EXPECT_TRUE(reread.FieldExist(name)) << name;
            EXPECT_EQ(reread.GetField(name), value) << name;
        }
        // GetField returns an empty string both for a missing field and for one stored empty;
        // FieldExist tells them apart.
        EXPECT_EQ(reread.GetField("absent"), "");
        EXPECT_FALSE(reread.FieldExist("absent"));

        Utils::MapCryptoStorage empty(dir / "none.txt", true);
        // GetField may be called on an empty store, whereas FieldExist is fatal there.
        EXPECT_EQ(empty.GetField("plain"), "");
    }

    // A file holding one record line per entry: whether it loads, and what a
    // store made with and without the delete flag keeps.
    TEST(MapCryptoStorage, FilesThatDoNotLoad)
    {
        // A repeated name is refused once it has a value, but a record with an empty value can be
        // filled by a later one.
        const struct
        {
            std::string name, text;
            bool loads;
            std::string fieldA;     // the value of "a" kept without the delete flag
        } cases[] = {
            {"empty value filled later", "Name=a###Val=\nName=a###Val=09\n", true, "x"},
            {"repeated name", "Name=a###Val=09\nName=a###Val=09\n", false, "x"},
            {"no separator", "Name=a###Val=09\nName=bVal=09\n", false, "x"},
            {"three pieces", "Name=a###Val=09\nName=b###Val=09###x\n", false, "x"},
            {"lower-case label", "Name=a###Val=09\nname=b###Val=09\n", false, "x"},
            {"empty name", "Name=a###Val=09\nName=###Val=09\n", false, "x"},
            {"odd hex", "Name=a###Val=0\n", false, ""},
            {"not hex", "Name=a###Val=zz\n", false, ""},
            {"empty file", "", false, ""},
            {"extra text after a further =", "Name=a=b###Val=09=ff\n", true, "x"},
        };
        for (const auto& c : cases)
        {
            TestUtils::TempFolder dir;
            const fs::path file = dir.MakeFile("store.txt", c.text);
            // This store's own path does not exist, so the result of Load depends on the case's
            // file alone.
            Utils::MapCryptoStorage elsewhere(dir / "other.txt", false);
            EXPECT_EQ(elsewhere.Load(file), c.loads) << c.name;

            Utils::MapCryptoStorage keeping(file, false);
            EXPECT_TRUE(fs::exists(file)) << c.name;
            // Without the flag, records read before the bad line are kept. In "repeated name" the
            // first line gives "x" although the load fails; in "odd hex" the first line is itself
            // bad, so nothing is kept.
            EXPECT_EQ(keeping.GetField("a"), c.fieldA) << c.name;

            // This store comes last because it removes a file that does not load, and the checks
            // above still need it. It also drops the records read before the failure.
            Utils::MapCryptoStorage deleting(file, true);
            EXPECT_EQ(fs::exists(file), c.loads) << c.name;
            EXPECT_EQ(deleting.IsEmpty(), !c.loads) << c.name;
        }
    }

    TEST(MapCryptoStorage, PathsThatAreNoFilesAreLeftAlone)
    {
        TestUtils::TempFolder dir;
        const fs::path folder = dir.MakeFolder("folder");
        // The delete flag is set, yet a folder at the path must not be removed.
        Utils::MapCryptoStorage store(folder, true);
        EXPECT_TRUE(store.IsEmpty());
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_FALSE(Utils::MapCryptoStorage::FileExist(folder));
        EXPECT_FALSE(Utils::MapCryptoStorage::FileExist(dir / "missing"));
        EXPECT_FALSE(store.Load(dir / "missing"));
    }

    // The old file stays until the new one is written whole.
    TEST(MapCryptoStorage, FailedSaveKeepsTheOldFile)
    {
        TestUtils::TempFolder dir;
        const fs::path file = dir / "store.txt";
        {
            Utils::MapCryptoStorage store(file, true);
            store.SetField("a", "x");
            store.Save();
        }
        const std::string saved = TestUtils::TempFolder::Read(file);

        Utils::MapCryptoStorage store(file, true);
        store.SetField("a", "changed");
        // A folder occupying the temporary name makes the save fail before the old file is
        // touched.
        dir.MakeFolder("store.txt.tmp");    // the temporary file cannot be written
        EXPECT_THROW(store.Save(), Utils::IStoragable::IoError);
        EXPECT_EQ(TestUtils::TempFolder::Read(file), saved);
        // The failed save leaves the change in memory, so disk and store differ at this point.
        EXPECT_EQ(store.GetField("a"), "changed");

        // A missing parent folder goes unnoticed until Save, which reports it by throwing.
        Utils::MapCryptoStorage nowhere(dir / "missing" / "store.txt", true);
        nowhere.SetField("a", "x");
        EXPECT_THROW(nowhere.Save(), Utils::IStoragable::IoError);
    }

    TEST(MapCryptoStorage, MisuseIsFatal)
    {
        const auto fatal = [](const char* text) {
            return TestSupport::ContainsInOrder({text, "src/Utils/MapCryptoStorage"});
        };
        const auto setName = [](const std::string& name) {
            // The name is captured by value because the returned lambda runs after setName has
            // returned.
            return [name] {
                Utils::MapCryptoStorage store(fs::path("/nonexistent-zev-folder/store.txt"), false);
                store.SetField(name, "v");
            };
        };
        // Bad names are refused in SetField, before anything is saved. A name such as "a#" would
        // give "Name=a####Val=", where the end of the name is unclear. The name with a NUL byte is
        // built with an explicit length of 3, since the literal alone would stop at "a".
        TestSupport::ExpectDeaths({
            {"save of an empty store", [] {
                 Utils::MapCryptoStorage store(fs::path("/nonexistent-zev-folder/store.txt"), false);
                 store.Save();
             }, SIGTERM, fatal("!m_ids.empty()")},
            {"field test on an empty store", [] {
                 Utils::MapCryptoStorage store(fs::path("/nonexistent-zev-folder/store.txt"), false);
                 (void)store.FieldExist("a");
             }, SIGTERM, fatal("!IsEmpty()")},
            {"erase without a file", [] {
                 Utils::MapCryptoStorage store(fs::path("/nonexistent-zev-folder/store.txt"), false);
                 store.Erase();
             }, SIGTERM, fatal("boost::filesystem::remove(m_filePath)")},
            {"name holding the separator", setName("a###b"), SIGTERM,
             fatal("name.find(g_valSeparator) == std::string::npos")},
            {"empty name", setName(""), SIGTERM, fatal("!name.empty()")},
            {"name holding =", setName("a=b"), SIGTERM, fatal("name.find_first_of(\"=\\r\\n\")")},
            {"name holding a line break", setName("a\nb"), SIGTERM, fatal("name.find_first_of(\"=\\r\\n\")")},
            {"name ending in #", setName("a#"), SIGTERM, fatal("name.back() != '#'")},
            // It would be saved cut short, and the next load with the delete
            // flag would erase the whole file.
            {"name holding a NUL byte", setName(std::string("a\0b", 3)), SIGTERM,
             fatal("name.find('\\0') == std::string::npos")},
        });
    }
}
