#pragma once
// Logging set up from the configuration. Until then the log root writes
// through its default directions (a CSV file in the temporary folder and a
// memory store); SetupLogFromConfig replaces them, once per process, by what
// "config.ini" asks for: per-node levels, the console, a log file (encrypted
// unless in debug mode) and a UDP receiver; it replays the kept records with
// "_" before their node paths, removes the temporary file and cleans old log
// files. Values that are refused (a bad level text, a bad UDP address, a log
// folder that cannot take a file) are logged and the defaults used instead:
// bad configuration never ends the process.
//
// SetupLogFromConfig runs on the start-up thread; EnableLogDebugMode may run
// on any thread later (the bridge's, when the desktop side asks for debug
// logging). Each change of directions runs under the log root's lock.

#include "AppUtils/LogUdpTarget.h"
#include "Utils/IBasicInterface.h"

#include <boost/filesystem/path.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <QRegExp>
#include <QString>

#include <memory>
#include <string>

namespace ZevLogV2
{
    class IOutputDevice;
}

namespace AppUtils
{
    class AppConfig;
    class AppPaths;

    // Which built-in level text applies when LogNodes is empty.
    enum class LogLevelsMode
    {
        Normal = 0,
        Reduced = 1,
        Debug = 2,
    };

    // What SetupLogFromConfig made. Destroying it removes the "udp"
    // direction (the holder is shared with whoever else keeps it).
    class LogSetupInfo : public Utils::IVirtualDestroy
    {
    public:
        std::wstring m_logFileName;
        boost::shared_ptr<Utils::IVirtualDestroy> m_udpShutdown;
    };

    std::unique_ptr<LogSetupInfo> SetupLogFromConfig(const AppConfig& config, const AppPaths& paths, bool vdiDebug);

    // LogNodes when set, else the mode's built-in text. A level text the
    // root refuses is logged and the built-in text of the mode applies.
    void SetLogLevels(const AppConfig& config, LogLevelsMode mode);

    // LogToFile: an absolute path as it is; otherwise under the data folder,
    // and empty when the disk there has too little free space (not checked on
    // a Dell ThinOS thin client or in debug mode).
    boost::filesystem::path GetLogPathFromConfig(const AppConfig& config, const AppPaths& paths);

    // Debug levels, and a plain file in place of an encrypted one; a second
    // call only sets the levels again. When no plain file can be made the
    // encrypted one stays. Calls on several threads at once switch once.
    void EnableLogDebugMode(const AppConfig& config);

    // One plain log file in folder and nothing else, with the records kept
    // so far. When no file can be made there, the directions stay as they
    // were (the temporary log keeps every record) and the early debug log
    // gets the reason.
    void SetupLogToFile(const boost::filesystem::path& folder);

    // ".*\.<ext>", case-insensitive.
    QRegExp MakeRegexpForFileExt(const QString& ext);

    // The UDP log output: registered by the socket layer, so that the
    // "udp" direction is one registration away. Without one, a LogToUdp
    // value is logged as not available and skipped.
    using LogUdpOutputFactory = boost::function<boost::shared_ptr<ZevLogV2::IOutputDevice> (const LogUdpTarget&)>;
    void RegisterLogUdpOutput(const LogUdpOutputFactory& factory);
}
