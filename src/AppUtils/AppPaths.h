#pragma once
// AppUtils::AppPaths: where the application keeps its data and its crash
// reports, by application mode. Construction computes the base folder (the
// per-user data root, then the company, application and application-data
// names) and creates the data folders; the report folders are only named.
// The log set-up and the launcher put their logs under DataPath(), the crash
// hook writes into the report folders.
//
// Made once by the application set-up on the start-up thread and only read
// afterwards, from any thread; it never touches the disk after construction.

#include "AppUtils/ZandorAppMode.h"

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include <string>

namespace AppUtils
{
    namespace Constants
    {
        extern const wchar_t* const c_bridge;          // "Bridge"
        extern const wchar_t* const c_vdi;             // "ZevSpVdiModule"
        extern const wchar_t* const c_vdiOrvane;       // "ZevAppVdiModule"
        extern const wchar_t* const c_crashReports;    // "CrashReports"
    }

    // The data root of a Dell ThinOS thin client ("/compat/linux/var/log/
    // quillonapp/" for VdiModuleOrvane, ".../quillonphone/" otherwise); no
    // folder on any other system.
    boost::optional<boost::filesystem::path> GetOSSpecificRootAppDataDirectory(const ZandorAppMode& mode);

    // Makes sure a folder exists: up to three attempts, 50 ms apart. After
    // the third failure it throws std::runtime_error ("Unable to create path
    // ...") with throwOnFailure, else it returns without a report. An empty
    // path throws "Path is empty.".
    void CheckAndCreatePath(const boost::filesystem::path& path, bool throwOnFailure);

    class AppPaths
    {
    public:
        // Computes the base folder and creates the folders; in Softphone and
        // Bridge mode a folder that cannot be created throws
        // std::runtime_error, in the VDI modes it is passed over (they can
        // work without writing to disk). No data root at all throws "Unable
        // to obtain user's path". An application-data name beginning with ":"
        // names the base folder itself.
        AppPaths(const std::wstring& companyName, const std::wstring& appName, const std::wstring& appDataName,
                 ZandorAppMode mode, const std::wstring& subFolderName);

        boost::filesystem::path RootAppDataDirectory() const;

        // The current mode's folders; a mode outside the four throws
        // std::runtime_error "Incorrect running mode.".
        boost::filesystem::path DataPath() const;
        boost::filesystem::path ReportPath() const;

        boost::filesystem::path MainAppReportPath() const;
        boost::filesystem::path BridgeAppDataPath() const;
        boost::filesystem::path VdiAppDataPath() const;
        boost::filesystem::path VdiOrvaneAppDataPath() const;
        boost::filesystem::path BridgeAppReportPath() const;
        boost::filesystem::path VdiAppReportPath() const;
        boost::filesystem::path VdiOrvaneAppReportPath() const;

        ZandorAppMode Mode() const { return m_mode; }
        bool CanWorkWithoutWritingToDisk() const { return IsVdiMode(m_mode); }

        // Keeps only blanks, digits and ASCII letters.
        static std::wstring PrepareFileName(const std::wstring& name);

        // "mode: ...\ncompanyName: ...\nappName: ...\nappDataName: ...\n
        // dataPath: ...\nreportPath: ...\n".
        std::wstring ToString() const;

    private:
        boost::filesystem::path ModeDataPath(const wchar_t* modeFolder) const;

        boost::filesystem::path m_basePath;
        ZandorAppMode m_mode;
        std::wstring m_companyName;
        std::wstring m_appName;
        std::wstring m_appDataName;
        std::wstring m_subFolderName;
    };
}
