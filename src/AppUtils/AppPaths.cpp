/*
 * Works out where the program keeps its data and creates those folders. The constructor does the
 * work: starting from a root directory it adds company, application and data names, creating each
 * level as it goes, and stores the result as the base path. The path getters then derive their
 * answers from that base path, the mode and the subfolder name without touching the disk, so a
 * returned report folder need not exist yet.
 */
#include "AppUtils/AppPaths.h"

#include "Platform/OsVersion.h"
#include "Platform/PlatformDirectories.h"
#include "Utils/StringUtils.h"

#include <boost/filesystem/operations.hpp>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = boost::filesystem;

namespace
{
    const int c_createAttempts = 3;
    const std::chrono::milliseconds c_createPause{50};

    fs::path PathOf(const std::wstring& name)
    {
        return fs::path(Utils::WstringToUtf8(name));
    }

    std::wstring WideOf(const fs::path& path)
    {
        return Utils::Utf8ToWstring(path.string());
    }

    // Success is judged by the error code, not by the result of create_directories, which is false
    // when the folder is already there. A folder that another process makes between the two calls
    // therefore counts as success. The code is cleared first because the existence check may have
    // left its own error in it.
    bool ExistsOrCreated(const fs::path& path, boost::system::error_code& ec)
    {
        const bool exists = fs::exists(path, ec);
        if (exists && !ec) return true;
        ec.clear();
        fs::create_directories(path, ec);
        return !ec;
    }
}

namespace AppUtils
{
    namespace Constants
    {
        const wchar_t* const c_bridge = L"Bridge";
        const wchar_t* const c_vdi = L"ZevSpVdiModule";
        const wchar_t* const c_vdiOrvane = L"ZevAppVdiModule";
        const wchar_t* const c_crashReports = L"CrashReports";
    }

    // An empty result means that the platform's usual directory applies; RootAppDataDirectory
    // makes that choice.
    boost::optional<fs::path> GetOSSpecificRootAppDataDirectory(const ZandorAppMode& mode)
    {
        if (!Platform::OsVersion::IsOSDellThin()) return boost::none;
        return fs::path(mode == ZandorAppMode::VdiModuleOrvane ? "/compat/linux/var/log/quillonapp/"
                                                              : "/compat/linux/var/log/quillonphone/");
    }

    // Tries three times with 50 ms pauses, so a short-lived failure does not count. An empty path
    // throws whatever the flag says. With throwOnFailure false, the function returns normally
    // after the third failure, about 150 ms later, and the caller is not told that the folder is
    // missing.
    void CheckAndCreatePath(const fs::path& path, bool throwOnFailure)
    {
        if (path.empty()) throw std::runtime_error("Path is empty.");

        for (int attempt = 1; attempt <= c_createAttempts; ++attempt)
        {
            boost::system::error_code ec;
            if (ExistsOrCreated(path, ec)) return;

            if (attempt == c_createAttempts && throwOnFailure)
            {
                std::ostringstream quoted;
                quoted << path;
                throw std::runtime_error(fmt::format("Unable to create path \"{}\" with error {} \"{}\"",
                                                     quoted.str(), ec.value(), ec.message()));
            }
            std::this_thread::sleep_for(c_createPause);
        }
    }

    AppPaths::AppPaths(const std::wstring& companyName, const std::wstring& appName, const std::wstring& appDataName,
                       ZandorAppMode mode, const std::wstring& subFolderName)
        : m_mode(mode), m_subFolderName(subFolderName)
    {
        // In the VDI modes a folder that cannot be created does not stop construction, but an
        // empty root directory still throws in every mode.
        const bool throwOnFailure = !IsVdiMode(mode);

        fs::path folder = RootAppDataDirectory();
        if (folder.empty()) throw std::runtime_error("Unable to obtain user's path");

        m_companyName = PrepareFileName(companyName);
        if (!m_companyName.empty()) folder /= PathOf(m_companyName);
        CheckAndCreatePath(folder, throwOnFailure);

        m_appName = PrepareFileName(appName);
        m_appDataName = PrepareFileName(appDataName);
        // The application gets its own level only when the cleaned names differ. With company
        // "Co", application "Phone" and data name "Phone" the base is Co/Phone; with data name
        // "Work" it is Co/Phone/Work.
        if (m_appName != m_appDataName)
        {
            folder /= PathOf(m_appName);
            CheckAndCreatePath(folder, throwOnFailure);
        }

        // A leading colon marks the rest as the complete base path: ":/tmp/x" gives the base
        // /tmp/x and the data name "x". The raw argument is used because PrepareFileName would
        // have dropped the colon and slashes. A lone ":" has nothing after it and is handled as an
        // empty data name. The company and application folders above have been created by now
        // either way.
        const std::wstring ownBase = appDataName.size() > 1 && appDataName[0] == L':' ? appDataName.substr(1) : L"";
        if (!ownBase.empty())
        {
            m_basePath = PathOf(ownBase);
            m_appDataName = WideOf(m_basePath.filename());
        }
        else
        {
            if (!m_appDataName.empty()) folder /= PathOf(m_appDataName);
            m_basePath = folder;
        }
        CheckAndCreatePath(m_basePath, throwOnFailure);

        // In Softphone mode DataPath is the base path just created. For the others it lies below
        // it, and calling it here relies on m_basePath being set already.
        if (mode != ZandorAppMode::Softphone)
        {
            CheckAndCreatePath(DataPath(), throwOnFailure);
        }
    }

    fs::path AppPaths::RootAppDataDirectory() const
    {
        if (const auto osSpecific = GetOSSpecificRootAppDataDirectory(m_mode)) return *osSpecific;
        return Platform::GetRootAppDataDirectory();
    }

    // The subfolder goes below the mode's folder, as in base/Bridge/sub, and is used as given,
    // without the filtering of PrepareFileName.
    fs::path AppPaths::ModeDataPath(const wchar_t* modeFolder) const
    {
        fs::path path = m_basePath / PathOf(modeFolder);
        if (!m_subFolderName.empty()) path /= PathOf(m_subFolderName);
        return path;
    }

    fs::path AppPaths::DataPath() const
    {
        switch (m_mode)
        {
        case ZandorAppMode::Softphone: return m_basePath;
        case ZandorAppMode::Bridge: return BridgeAppDataPath();
        case ZandorAppMode::VdiModule: return VdiAppDataPath();
        case ZandorAppMode::VdiModuleOrvane: return VdiOrvaneAppDataPath();
        }
        // Reached only by a value outside the enumeration; the switch has no default, so compilers
        // can warn when a new mode is not handled.
        throw std::runtime_error("Incorrect running mode.");
    }

    fs::path AppPaths::ReportPath() const
    {
        return DataPath() / PathOf(Constants::c_crashReports);
    }

    // Ignores the mode, unlike ReportPath; the two agree only in Softphone mode.
    fs::path AppPaths::MainAppReportPath() const
    {
        return m_basePath / PathOf(Constants::c_crashReports);
    }

    // These three do not look at m_mode, so a process in one mode can locate the folders of
    // another that shares its base path and subfolder name.
    fs::path AppPaths::BridgeAppDataPath() const { return ModeDataPath(Constants::c_bridge); }
    fs::path AppPaths::VdiAppDataPath() const { return ModeDataPath(Constants::c_vdi); }
    fs::path AppPaths::VdiOrvaneAppDataPath() const { return ModeDataPath(Constants::c_vdiOrvane); }

    fs::path AppPaths::BridgeAppReportPath() const
    {
        return BridgeAppDataPath() / PathOf(Constants::c_crashReports);
    }

    fs::path AppPaths::VdiAppReportPath() const
    {
        return VdiAppDataPath() / PathOf(Constants::c_crashReports);
    }

    fs::path AppPaths::VdiOrvaneAppReportPath() const
    {
        return VdiOrvaneAppDataPath() / PathOf(Constants::c_crashReports);
    }

    // Keeps only ASCII letters, digits and spaces, so "My-App 2.0" becomes "MyApp 20". With dots
    // and separators gone, the result is always a single folder name and cannot climb to a parent.
    // It may come out empty, and different names may become equal.
    std::wstring AppPaths::PrepareFileName(const std::wstring& name)
    {
        std::wstring result;
        for (const wchar_t c : name)
        {
            const bool keep = c == L' ' || (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') ||
                              (c >= L'a' && c <= L'z');
            if (keep) result += c;
        }
        return result;
    }

    std::wstring AppPaths::ToString() const
    {
        // The qualification is needed: inside the class a plain ToString would find this member
        // and hide the namespace function that takes a mode.
        return fmt::format(L"mode: {}\ncompanyName: {}\nappName: {}\nappDataName: {}\ndataPath: {}\nreportPath: {}\n",
                           Utils::Utf8ToWstring(AppUtils::ToString(m_mode)), m_companyName, m_appName,
                           m_appDataName, WideOf(DataPath()), WideOf(ReportPath()));
    }
}
