#pragma once
// Self-tests of the masked store. A failed check throws ESS::TutException
// with the checked condition's text.
//
//  - StorageTest: writes, reopens and reads back a MapCryptoStorage file named
//    "C:\Tmp\InstStorage.txt" in the working directory (on Linux one relative
//    file name; it is left in place). Registered as the named entry
//    "MapCryptoStorage"; returns 0.
//  - RunStorageTest<TStore>: the same checks over any store type with the
//    MapCryptoStorage operations used here, on any path.
//  - DeletePointerTest: an empty self-test; it checks nothing.
//
// The typed configuration's self-test is Utils::MetaConfig::RunTest.
//
// Run on one thread; StorageTest touches the working directory.

#include "Utils/ArgStringList.h"
#include "Utils/TutAssert.h"

#include <boost/filesystem/path.hpp>

#include <string>

namespace Utils
{
    // The store file's name: 22 characters, backslashes and a colon included.
    inline const std::string c_storageTestPath = "C:\\Tmp\\InstStorage.txt";

    template<class TStore>
    int RunStorageTest(const boost::filesystem::path& path)
    {
        const std::string url1 = "http://qwe1";
        const std::string url2 = "http://qwe2";
        const std::string id1 = "1234";
        const std::string id2 = "968768";
        {
            TStore storage(path, true);
            storage.SetField(url1, id1);
            storage.Save();
        }
        {
            TStore storage(path, true);
            TUT_ASSERT(storage.GetField(url1) == id1);
            storage.SetField(url2, id2);
            storage.Save();
        }
        {
            TStore storage(path, true);
            TUT_ASSERT(storage.GetField(url1) == id1);
            TUT_ASSERT(storage.GetField(url2) == id2);
        }
        return 0;
    }

    int StorageTest(const ArgStringList& args);

    void DeletePointerTest();
}
