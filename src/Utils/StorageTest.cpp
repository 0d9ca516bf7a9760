/*
 * Wraps the storage test for MapCryptoStorage as an entry function, held by a global AppEntryItem,
 * that ignores its arguments.
 */
#include "Utils/StoreSelfTests.h"

#include "Utils/AppEntry.h"
#include "Utils/MapCryptoStorage.h"

namespace Utils
{
    int StorageTest(const ArgStringList&)
    {
        return RunStorageTest<MapCryptoStorage>(boost::filesystem::path(c_storageTestPath));
    }

    const AppEntryItem g_storageTest("MapCryptoStorage", &StorageTest, true);

    void DeletePointerTest()
    {
    }
}
