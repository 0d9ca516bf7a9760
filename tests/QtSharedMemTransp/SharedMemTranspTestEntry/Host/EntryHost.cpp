// shmem-test-entry: runs the named entry "SharedMemTranspTest" in a process
// of its own, as a host executable would: the start frame, then the entry
// with this program's arguments (boolIsServer memName). Its exit code is the
// entry's result. The log tree writes nowhere; the entry prints its lines on
// the standard output.

#include "AppUtils/AppStart.h"
#include "Utils/AppEntry.h"
#include "ZevLogV2/DefaultCfg/DefaultLogConfig.h"

#include <memory>

int main(int argc, char** argv)
{
    ZevLogV2::DeleteDefaultTmpFile();
    const std::unique_ptr<Utils::IVirtualDestroy> frame = AppStartWithAsyncDest(argc, argv);
    return Utils::AppEntryRun("SharedMemTranspTest", false);
}
