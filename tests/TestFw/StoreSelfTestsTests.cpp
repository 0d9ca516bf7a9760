// The masked-store and typed-configuration self-tests: they pass by name
// and by call, and fail when the store loses what was saved.

#include "SelfTestFixture.h"
#include "TestFwFixture.h"

#include "Utils/AppEntry.h"
#include "Utils/MapCryptoStorage.h"
#include "Utils/MetaConfig.h"
#include "Utils/StoreSelfTests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
    using namespace TestFwTests;
    
    TEST(StorageTest, PassesByNameAndAgainOverTheFileItLeft)
    {
        // Must come before the run: the store path is relative, so the file lands in whatever the
        // working directory is.
        WorkingFolder dir;
        EXPECT_EQ(Utils::AppEntryRun("MapCryptoStorage", false), 0);
        // One file of that odd name in the working directory, no folders.
        EXPECT_TRUE(boost::filesystem::is_regular_file(dir.Folder() / "C:\\Tmp\\InstStorage.txt"));
        // The second run finds the file of the first and must pass over it as well.
        EXPECT_EQ(Utils::StorageTest(Utils::ArgStringList()), 0);
        // A new store object, so the value read comes from the file and not from the memory of the
        // run.
        Utils::MapCryptoStorage store(dir.Folder() / Utils::c_storageTestPath, false);
        EXPECT_EQ(store.GetField("http://qwe2"), "968768");
    }

    TEST(StorageTest, StartsAfreshOverAStoreFileThatDoesNotLoad)
    {
        WorkingFolder dir;
        // The file has to exist under the store's own name before the run, or the run would simply
        // start without one.
        dir.Folder().MakeFile(Utils::c_storageTestPath, "not a record\n");
        EXPECT_EQ(Utils::StorageTest(Utils::ArgStringList()), 0);
        Utils::MapCryptoStorage store(dir.Folder() / Utils::c_storageTestPath, false);
        EXPECT_EQ(store.GetField("http://qwe1"), "1234");
    }

    // A store whose Save writes nothing.
    class StoreThatDropsSaves : public Utils::MapCryptoStorage
    {
    public:
        using MapCryptoStorage::MapCryptoStorage;
        // RunStorageTest gets the store type as a template argument, so a call on that type finds
        // this Save by name, whether or not the base declares it virtual.
        void Save() {}
    };

    // The values are set as usual but never reach the file, so the check that fails is the
    // read-back of the first one; its condition text is the message.
    TEST(StorageTest, FailsWhenTheStoreLosesWhatWasSaved)
    {
        TestUtils::TempFolder dir;
        ExpectCheckFails([&] { Utils::RunStorageTest<StoreThatDropsSaves>(dir / "store.txt"); },
                         "storage.GetField(url1) == id1");
    }

    TEST(MetaConfigTest, PassesQuietlyAndPrintsFieldsAndSavedLinesWhenAsked)
    {
        {
            // The inner block ends this capture, and so gives std::cout its buffer back, before
            // the second one starts.
            CoutCapture out;
            Utils::MetaConfig::RunTest(true);
            EXPECT_EQ(out.Text(), "");
        }
        CoutCapture out;
        Utils::MetaConfig::RunTest(false);
        // The saved lines come without line breaks between them, so the literals below join into
        // one line: "...formalTimeToRunMs = 100...". LogFileName has no description and so shows
        // neither " -- " nor " // ".
        EXPECT_EQ(out.Text(), "TestName (string) -- Test name, formal\n"
                              "TimeToRunMs (integer) -- Time to run in ms\n"
                              "LogFileName (string)\n"
                              "DropPackets (boolean) -- Enable drop L2 packets\n"
                              "\n\n"
                              "TestName = TestLapd // Test name, formal"
                              "TimeToRunMs = 100 // Time to run in ms"
                              "LogFileName = "
                              "DropPackets = true // Enable drop L2 packets");
    }
}
