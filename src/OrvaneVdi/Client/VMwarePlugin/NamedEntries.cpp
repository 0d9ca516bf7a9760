// The named entries ("/entry NAME") whose files lie in libraries that the
// plug-in links only in part. Naming their functions here links those files,
// and with them the static objects that register the entries. (The entries of
// the tool libraries come with those libraries, which are linked whole, and
// "ZevNetTest" with the configured entry of that name.)

#include "Utils/StoreSelfTests.h"
#include "Utils/TextSelfTests.h"

namespace VMware::Client
{
    namespace
    {
        // Kept although nothing reads them: the references are what counts.
        [[gnu::used]] const auto g_mapCryptoStorage = &Utils::StorageTest;
        [[gnu::used]] const auto g_taggedValueTest = &Utils::TaggedValueTest::Run;
    }
}
