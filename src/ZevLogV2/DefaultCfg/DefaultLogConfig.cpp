#include "ZevLogV2/DefaultCfg/DefaultLogConfig.h"

#include "Utils/FileSystem.h"
#include "ZevLogV2/Output/DevNull.h"
#include "ZevLogV2/Output/FormatterCollector.h"
#include "ZevLogV2/Output/LogFileOutput.h"
#include "ZevLogV2/Output/LogFormatters.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTracerV2.h"

#include <boost/make_shared.hpp>

#include <exception>

namespace
{
    using namespace ZevLogV2;

    const char* const c_tmpFileDirection = "tmp-file";

    // The plain log file device of "tmp-file", in the system's temporary
    // folder; null when no file can be made there. The root is made during
    // the library's static initialisation: a failure here must not end the
    // host, so the root then starts with "mem-store" alone (the logging
    // set-up reports the missing file).
    boost::shared_ptr<IOutputDevice> CreateTmpFileDevice()
    {
        try
        {
            return CreateTmpLogFileOutput().m_device;
        }
        catch (const std::exception&)
        {
            return nullptr;
        }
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
            if (tmpFile) dirs.Add({c_tmpFileDirection, CreateCsvFormatter(), tmpFile});
            dirs.Add({"mem-store", boost::make_shared<FormatterCollector>(), boost::make_shared<DevNull>()});
        });
    }

    void DeleteDefaultTmpFile()
    {
        DeleteDefaultTmpFile(Instance());
    }

    void DeleteDefaultTmpFile(LogRoot& root)
    {
        std::string fileName;
        root.ChangeDirections([&fileName, &root](LogDirections& dirs) {
            const LogDirections::Direction* dir = dirs.Find(c_tmpFileDirection);
            if (dir == nullptr) return;
            const auto* file = dynamic_cast<const LogFileOutputBase*>(dir->device.get());
            if (file == nullptr)
            {
                // Written at once, to the directions as they were: before
                // the change's own record.
                Tracer::Trace(ESS_HERE, false, root.RootNode(), *g_warning, "cast error");
                return;
            }
            fileName = file->FileName();
            dirs.Remove(c_tmpFileDirection);
        });
        // After the change, which has closed the file (it destroys the
        // devices it drops before it returns).
        if (!fileName.empty()) Utils::RemoveFile(fileName, nullptr);
    }
}
