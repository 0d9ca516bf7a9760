#include "ZevLogV2/DefaultCfg/DefaultLogConfig.h"

#include "ZevLogV2/Output/DevNull.h"
#include "ZevLogV2/Output/FormatterCollector.h"
#include "ZevLogV2/Output/LogFormatters.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <boost/make_shared.hpp>

namespace
{
    using namespace ZevLogV2;

    // The plain log file device of "tmp-file", in the system's temporary
    // folder; null when no such file can be made, and the root then starts
    // with "mem-store" alone. The plain file device is not part of the tree
    // yet: until it is, there is no temporary file.
    boost::shared_ptr<IOutputDevice> CreateTmpFileDevice()
    {
        return nullptr;
    }
}

namespace ZevLogV2
{
    void DefaultLogConfig(LogRoot& root)
    {
        // Made before the change, so that a failing file never runs its
        // reports under the root's lock.
        const boost::shared_ptr<IOutputDevice> tmpFile = CreateTmpFileDevice();
        root.ChangeDirections([&tmpFile](LogDirections& dirs) {
            if (tmpFile) dirs.Add({"tmp-file", CreateCsvFormatter(), tmpFile});
            dirs.Add({"mem-store", boost::make_shared<FormatterCollector>(), boost::make_shared<DevNull>()});
        });
    }
}
