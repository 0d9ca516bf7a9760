/*
 * Prepares the run folder on disk before the framework starts, because the executable path and
 * base directory handed to the framework both point into it. The constructor undoes the folder if
 * a start-up step throws. After a successful start, the destructor first lets go of error handling
 * and then deletes the folder.
 */
#include "PeerRuntime.h"

#include "AppUtils/AppConfig.h"
#include "AppUtils/SetupErrorHandling.h"
#include "Utils/DelayInit.h"
#include "Utils/ExeName.h"
#include "ZevLogV2/Output/LogCoutOutput.h"
#include "ZevLogV2/Output/LogFormatters.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace PeerStart
{
    namespace fs = boost::filesystem;

    namespace
    {
        fs::path MakeRunFolder(const RuntimeOptions& options)
        {
            const char* tmp = std::getenv("TMPDIR");
            // An unset or empty TMPDIR falls back to /tmp, so "desktop-peer" gives
            // "/tmp/desktop-peer-XXXXXX". mkdtemp replaces the six X's in place, which is why the
            // string is writable and holds the folder's real path afterwards.
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + options.program + "-XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a run folder");
            const fs::path dir(pattern);
            if (!options.configFile.empty()) fs::copy_file(options.configFile, dir / "config.ini");
            const auto touch = [&dir](const std::string& name) {
                std::FILE* f = std::fopen((dir / name).c_str(), "w");
                if (f == nullptr) throw std::runtime_error("cannot write into the run folder");
                std::fclose(f);
            };
            touch(options.program);
            if (options.debugMarker) touch("debug.mode");
            return dir;
        }
    }

    PeerRuntime::PeerRuntime(const RuntimeOptions& options)
    {
        m_dir = MakeRunFolder(options);
        try
        {
            // A named, mutable string, since argv takes char* and not const char*. The path is
            // that of the empty file made in MakeRunFolder.
            std::string exe = (m_dir / options.program).string();
            char* argv[] = {exe.data(), nullptr};
            Utils::ExeName::Init(1, argv, Utils::CmdLineSplitter::c_rawSplitValue,
                                 Utils::CmdLineSplitter::c_rawSplitValue);
            Utils::DelayInitHost::Inst().DoInit();
            m_errorHandling = AppUtils::InstallStackTraceController(AppUtils::ThreadStackCaptureMode::PerThreadControl);
            ZevLogV2::Instance().ChangeDirections([&options](ZevLogV2::LogDirections& dirs) {
                // Clearing comes first, so without logToStdout the log is left with no direction
                // at all.
                dirs.Clear();
                if (options.logToStdout)
                {
                    dirs.Add(ZevLogV2::LogDirections::Direction{"cout", ZevLogV2::CreateQuickFormatter(),
                                                                boost::make_shared<ZevLogV2::LogCoutOutput>()});
                }
            });
            if (!options.logLevels.empty()) ZevLogV2::Instance().SetLogLevels(options.logLevels);
            AppUtils::AppConfigParams cfg;
            cfg.m_baseDir = m_dir.string();
            AppUtils::AppConfigInstanceSet(cfg);
        }
        catch (...)
        {
            // The destructor does not run for an object whose constructor threw, so the folder is
            // removed here. The error_code overload keeps a failed removal from replacing the
            // exception being rethrown.
            boost::system::error_code ec;
            fs::remove_all(m_dir, ec);
            throw;
        }
    }

    PeerRuntime::~PeerRuntime()
    {
        // Reset by hand because members are destroyed only after this body, when the folder would
        // already be gone.
        m_errorHandling.reset();
        boost::system::error_code ec;
        fs::remove_all(m_dir, ec);
    }
}
