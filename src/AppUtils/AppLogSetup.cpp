#include "AppUtils/AppLogSetup.h"

#include "AppUtils/AppConfig.h"
#include "AppUtils/AppDebugMode.h"
#include "AppUtils/AppPaths.h"
#include "AppUtils/CleanFiles.h"
#include "CrashReporter/CrHook.h"
#include "Platform/OsVersion.h"
#include "Utils/DebugLogFile.h"
#include "Utils/FileSystem.h"
#include "Utils/StringUtils.h"
#include "ZandorAppSetup/AppSetup.h"
#include "ZevLogV2/Output/FormatterCollector.h"
#include "ZevLogV2/Output/LogCoutOutput.h"
#include "ZevLogV2/Output/LogFileOutput.h"
#include "ZevLogV2/Output/LogFileOutputBase.h"
#include "ZevLogV2/Output/LogFormatters.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <boost/algorithm/string/join.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <deque>
#include <vector>

namespace fs = boost::filesystem;

namespace
{
    using ZevLogV2::LogDirections;

    const char* const c_levelsNormal =
        "R = 3; R.App = 4; R.App.SipUA.AudioDrvCtrl.ProxyDrv = 3; R.App.ResRouter = 2; "
        "R.App.SipUA.RemoteMedia = 4; R.ZevWebSock = 4";
    const char* const c_levelsReduced =
        "R = 2; R.App.ServiceCall = 3; R.App.Platform = 3; R.App.UserInfo = 4; R.App.PjADWatcher = 3; "
        "R.App.AudioDevSelector = 3; R.App.UI = 3; R.App.UI.Qml = 2; R.App.Platform.Trans-0 = 4; "
        "R.App.Platform.Trans-1 = 4; R.App.LoginPrc = 4; R.App.DbProfile = 3; R.App.ApplicationSettings = 3; "
        "R.App.ServiceNotification = 3; R.App.BadgeCounter = 4; R.App.ResRouter = 1; R.App.SipUA.RemoteMedia = 3";
    const char* const c_levelsDebug = "R = 4";

    // The default of the option LogToFile.
    const char* const c_defaultLogFolder = "Logs";

    // Set when the first SetupLogFromConfig has finished; the start-up
    // thread only.
    bool g_configDone = false;

    ZevLogV2::Log& Root()
    {
        return ZevLogV2::RootNode();
    }

    AppUtils::LogUdpOutputFactory& UdpOutputFactory()
    {
        static AppUtils::LogUdpOutputFactory factory;
        return factory;
    }

    // The encrypted file device this set-up made, to recognise it later.
    boost::weak_ptr<ZevLogV2::IOutputDevice>& EncryptedDevice()
    {
        static boost::weak_ptr<ZevLogV2::IOutputDevice> device;
        return device;
    }

    const char* LevelText(AppUtils::LogLevelsMode mode)
    {
        switch (mode)
        {
        case AppUtils::LogLevelsMode::Normal: return c_levelsNormal;
        case AppUtils::LogLevelsMode::Debug: return c_levelsDebug;
        default: return c_levelsReduced;
        }
    }

    // Removes the "udp" direction when the last holder goes.
    class UdpDirectionShutdown : public Utils::IVirtualDestroy
    {
    public:
        ~UdpDirectionShutdown() override
        {
            ZevLogV2::Instance().ChangeDirections([](LogDirections& dirs) { dirs.Remove("udp"); });
        }
    };

    // A file device made before the change of directions, so that nothing of
    // its creation (exceptions, their hooks, the early log) runs under the
    // log root's lock.
    struct FileDevice
    {
        boost::shared_ptr<ZevLogV2::IOutputDevice> device;
        std::wstring fileName;
        std::string error;
    };

    FileDevice CreateFileDevice(const fs::path& folder, bool encrypted)
    {
        FileDevice res;
        try
        {
            const std::wstring path = Utils::Utf8ToWstring(folder.string());
            const ZevLogV2::LogFileOutputRes out =
                encrypted ? ZevLogV2::CreateLogEncFileOutput(path) : ZevLogV2::CreateLogFileOutput(path);
            res.device = out.m_device;
            res.fileName = Utils::Utf8ToWstring(out.m_fileName);
            if (encrypted) EncryptedDevice() = res.device;
        }
        catch (const std::exception& e)
        {
            res.error = e.what();
        }
        return res;
    }

    void AddFileDirection(LogDirections& dirs, const FileDevice& file)
    {
        if (file.device) dirs.Add({"file", ZevLogV2::CreateCsvFormatter(), file.device});
    }

    // After the change: the report of a failed file, the crash-report
    // attachment and the association (which Linux does not have).
    void ReportFileDirection(const FileDevice& file, const AppUtils::AppConfig& config, bool encrypted)
    {
        if (!file.error.empty())
        {
            Utils::DebugLogFile::Write(std::string("Can't start logging to file; ") + file.error, true);
            return;
        }
        if (!file.device) return;
        if (config.m_logFileOpen.Value() && !encrypted)
        {
            Root().Add(*ZevLogV2::g_warning, L"LogFileOpen: no associated application on this system for {}",
                       file.fileName);
        }
        CrashReporter::AttachFile(fs::path(Utils::WstringToUtf8(file.fileName)), "log");
    }

    // The default directions' state carried across one change: the kept
    // records and the temporary file, taken inside the change; the file is
    // removed and the records replayed when it is destroyed, after the lock
    // has been released.
    class DefaultConfigMove
    {
    public:
        explicit DefaultConfigMove(const LogDirections& dirs)
        {
            for (const LogDirections::Direction& dir : dirs)
            {
                const auto* file = dynamic_cast<const ZevLogV2::LogFileOutputBase*>(dir.device.get());
                if (file != nullptr && m_tmpFile.empty()) m_tmpFile = file->FileName();
                auto* store = dynamic_cast<ZevLogV2::FormatterCollector*>(dir.formatter.get());
                if (store != nullptr && !m_storeFound)
                {
                    m_storeFound = true;
                    std::deque<ZevLogV2::LogRecord>& kept = store->Store();
                    while (!kept.empty())
                    {
                        m_records.push_back(std::move(kept.front()));
                        kept.pop_front();
                    }
                }
            }
            if (m_tmpFile.empty()) m_errors.push_back(L"Unable to find temp file");
            if (!m_storeFound) m_errors.push_back(L"Unable to find memory record store");
        }

        DefaultConfigMove(const DefaultConfigMove&) = delete;
        DefaultConfigMove& operator=(const DefaultConfigMove&) = delete;

        ~DefaultConfigMove()
        {
            if (!m_tmpFile.empty() && !Utils::RemoveFile(m_tmpFile, nullptr))
            {
                m_errors.push_back(L"Unable to remove file '" + Utils::Utf8ToWstring(m_tmpFile) + L"'");
            }
            if (!m_records.empty())
            {
                Root().Add(*ZevLogV2::g_logInfo, "--- going to copy {} records from default log config ---",
                           m_records.size());
                for (ZevLogV2::LogRecord record : m_records)
                {
                    record.m_path = "_" + record.m_path;
                    ZevLogV2::Instance().PutRecord(record);
                }
                Root().Add(*ZevLogV2::g_logInfo, "--- {} records are copied from default log config ---",
                           m_records.size());
            }
            if (!m_errors.empty())
            {
                Root().Add(*ZevLogV2::g_logError, L"DefaultConfigMove diagnostic:\n{}",
                           boost::algorithm::join(m_errors, L"\n"));
            }
        }

    private:
        std::string m_tmpFile;
        bool m_storeFound = false;
        std::deque<ZevLogV2::LogRecord> m_records;
        std::vector<std::wstring> m_errors;
    };

    boost::shared_ptr<ZevLogV2::IOutputDevice> CreateUdpDevice(const std::string& option)
    {
        if (option.empty()) return nullptr;

        const auto target = AppUtils::ParseLogUdpTarget(option);
        if (!target)
        {
            Root().Add(*ZevLogV2::g_logError, "LogToUdp '{}' is no \"host:port\"; no UDP logging", option);
            return nullptr;
        }
        // A host holding ":" is an IPv6 address (the port split off at the
        // last one), which the output's IPv4 socket cannot reach.
        if (target->host.find(':') != std::string::npos)
        {
            Root().Add(*ZevLogV2::g_logError, "LogToUdp '{}' is an IPv6 receiver; UDP logging is IPv4 only", option);
            return nullptr;
        }
        if (!UdpOutputFactory())
        {
            Root().Add(*ZevLogV2::g_warning, "LogToUdp '{}': UDP log output is not available", option);
            return nullptr;
        }
        return UdpOutputFactory()(*target);
    }

    // The free-disk-space rule of a log folder under the data path: the
    // profile's minimum must be left there. Thin clients and debug mode are
    // not checked, and neither is a folder whose free space is unknown.
    bool HasDiskSpaceToLog(const fs::path& folder)
    {
        if (Platform::OsVersion::IsOSDellThin() || AppUtils::AppDebugMode()) return true;
        const std::uint64_t minMb = ZandorAppSetup::AppSetupInstance().GetLogProfile().MinDiskSpaceToLogMb;
        if (minMb == 0) return true;
        const auto available = Utils::GetDiskFreeSpaceBytes(folder);
        return !available || *available > minMb * 1048576u;
    }

    // Debug mode's change of directions: the encrypted file direction this
    // set-up made is replaced by a plain file in the same folder. Without
    // one (never made, or switched already) the directions stay.
    void DisableFileEncryption(const AppUtils::AppConfig& config)
    {
        // The encrypted device while a direction holds it: once a switch has
        // removed it, it is gone and the reference is empty.
        const boost::shared_ptr<ZevLogV2::IOutputDevice> encrypted = EncryptedDevice().lock();
        const auto* encryptedFile = dynamic_cast<const ZevLogV2::LogFileOutputBase*>(encrypted.get());
        if (encryptedFile == nullptr) return;

        // The plain file is made outside the lock; the switch is one change
        // under it, made only when the plain file exists and the encrypted
        // direction is still there, so that a file direction always stays
        // and two calls at once add no second one.
        const FileDevice plain = CreateFileDevice(fs::path(encryptedFile->FileName()).parent_path(), false);
        bool switched = false;
        if (plain.device)
        {
            ZevLogV2::Instance().ChangeDirections([&](LogDirections& dirs)
            {
                for (const LogDirections::Direction& dir : dirs)
                {
                    if (dir.device != encrypted) continue;
                    const std::string name = dir.name;
                    dirs.Remove(name);
                    AddFileDirection(dirs, plain);
                    switched = true;
                    return;
                }
            });
        }

        if (switched || !plain.error.empty()) ReportFileDirection(plain, config, false);
        if (!plain.device)
        {
            Root().Add(*ZevLogV2::g_warning, "EnableLogDebugMode: no plain log file; the encrypted one stays");
        }
        else if (!switched)
        {
            // Another call switched first: this file was never used.
            Utils::RemoveFile(Utils::WstringToUtf8(plain.fileName), nullptr);
        }
    }
}

namespace AppUtils
{
    void SetLogLevels(const AppConfig& config, LogLevelsMode mode)
    {
        const std::string configured = Utils::TrimBlanks(config.m_logNodes.Value());
        if (!configured.empty() && ZevLogV2::Instance().SetLogLevels(configured)) return;
        if (!configured.empty())
        {
            Root().Add(*ZevLogV2::g_logError, "LogNodes '{}' refused; built-in levels used", configured);
        }
        ZevLogV2::Instance().SetLogLevels(LevelText(mode));
    }

    fs::path GetLogPathFromConfig(const AppConfig& config, const AppPaths& paths)
    {
        const fs::path option(Utils::WstringToUtf8(config.m_logToFile.Value()));
        if (option.has_root_directory()) return option;

        const fs::path folder = paths.DataPath() / option;
        return HasDiskSpaceToLog(folder) ? folder : fs::path();
    }

    std::unique_ptr<LogSetupInfo> SetupLogFromConfig(const AppConfig& config, const AppPaths& paths, bool vdiDebug)
    {
        auto info = std::make_unique<LogSetupInfo>();
        if (g_configDone)
        {
            Root().Add(*ZevLogV2::g_warning, "SetupLogFromConfig() multi-call");
            return info;
        }

        SetLogLevels(config, vdiDebug ? LogLevelsMode::Debug : LogLevelsMode::Normal);

        fs::path folder = GetLogPathFromConfig(config, paths);
        const bool encrypted = !AppDebugMode() && !vdiDebug;
        FileDevice file;
        std::string refusedFolder;
        if (!folder.empty())
        {
            file = CreateFileDevice(folder, encrypted);
            // A configured folder that cannot take a file falls back to the
            // default folder, when that has the disk space for logs.
            const fs::path defaultFolder = paths.DataPath() / c_defaultLogFolder;
            if (!file.device && folder != defaultFolder)
            {
                refusedFolder = folder.string() + "': " + file.error;
                folder = HasDiskSpaceToLog(defaultFolder) ? defaultFolder : fs::path();
                file = folder.empty() ? FileDevice() : CreateFileDevice(folder, encrypted);
            }
        }
        const auto udp = CreateUdpDevice(config.m_logToUdp.Value());

        std::unique_ptr<DefaultConfigMove> move;
        ZevLogV2::Instance().ChangeDirections([&](LogDirections& dirs)
        {
            move = std::make_unique<DefaultConfigMove>(dirs);
            dirs.Clear();
            if (config.m_logToCout.Value())
            {
                dirs.Add({"cout", ZevLogV2::CreateQuickFormatter(), boost::make_shared<ZevLogV2::LogCoutOutput>()});
            }
            AddFileDirection(dirs, file);
            if (udp) dirs.Add({"udp", ZevLogV2::CreateQuickFormatter(), udp});
        });
        move.reset();
        if (!refusedFolder.empty() && folder.empty())
        {
            Root().Add(*ZevLogV2::g_logError, "LogToFile '{}; the default folder lacks the disk space: no log file",
                       refusedFolder);
        }
        else if (!refusedFolder.empty())
        {
            Root().Add(*ZevLogV2::g_logError, "LogToFile '{}; the default folder is used", refusedFolder);
        }
        ReportFileDirection(file, config, encrypted);
        if (udp) info->m_udpShutdown = boost::make_shared<UdpDirectionShutdown>();
        info->m_logFileName = file.fileName;

        const ZandorAppSetup::AppLogProfile profile = ZandorAppSetup::AppSetupInstance().GetLogProfile();
        if (!AppDebugMode())
        {
            if (!file.fileName.empty())
            {
                CleanFilesData data;
                data.DirPath = fs::path(Utils::WstringToUtf8(file.fileName)).parent_path();
                data.RemainFilesCnt = profile.MaxLogsFiles;
                data.MaxFilesSizeMb = profile.MaxLogsSizeMb;
                // Only the names this system gives its log files, and only in
                // the folder it writes: LogToFile may name a folder that
                // other programs keep their logs in.
                data.RxFileMask =
                    ZevLogV2::LogFileOutputBase::NamePattern(Utils::Utf8ToWstring(folder.string()));
                data.Recursive = false;
                const QString own = QString::fromStdWString(fs::path(Utils::WstringToUtf8(file.fileName))
                                                                .filename().wstring());
                data.RxFileSkip = QRegExp(QRegExp::escape(own), Qt::CaseInsensitive);
                Root().Add(*ZevLogV2::g_info, "CleanLogFiles {} file(s) was(were) deleted.", CleanFiles(data));
            }
            const auto json = config.GetRawValue("CleanFilesJson");
            if (const auto data = CleanFilesDataFromJson(json ? Utils::LocaleStringToUnicode(*json) : L""))
            {
                const int removed = CleanFiles(*data);
                if (removed != -1)
                {
                    Root().Add(*ZevLogV2::g_info, "CleanLogFiles by JSON cfg {} file(s) was(were) deleted.", removed);
                }
            }
        }

        Root().Add(*ZevLogV2::g_info, L"SetupLogFromConfig() is completed\nLogPath: {}\nLogFileName: {}\nProfile: {}",
                   Utils::Utf8ToWstring(folder.string()), file.fileName, profile.ToString());
        g_configDone = true;
        return info;
    }

    void EnableLogDebugMode(const AppConfig& config)
    {
        SetLogLevels(config, LogLevelsMode::Debug);
        DisableFileEncryption(config);
    }

    void SetupLogToFile(const fs::path& folder)
    {
        const FileDevice file = CreateFileDevice(folder, false);
        if (!file.device)
        {
            // The directions there were (the temporary log) keep every
            // record, this report among them.
            Utils::DebugLogFile::Write(std::string("Can't start logging to file; ") + file.error, true);
            return;
        }
        std::unique_ptr<DefaultConfigMove> move;
        ZevLogV2::Instance().ChangeDirections([&](LogDirections& dirs)
        {
            move = std::make_unique<DefaultConfigMove>(dirs);
            dirs.Clear();
            AddFileDirection(dirs, file);
        });
        move.reset();
    }

    QRegExp MakeRegexpForFileExt(const QString& ext)
    {
        return QRegExp(QString(".*\\.%1").arg(ext), Qt::CaseInsensitive, QRegExp::RegExp);
    }

    void RegisterLogUdpOutput(const LogUdpOutputFactory& factory)
    {
        UdpOutputFactory() = factory;
    }
}
