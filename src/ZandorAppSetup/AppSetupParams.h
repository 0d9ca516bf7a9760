#pragma once
// ZandorAppSetup::AppSetupParams: what start-up code tells the application
// set-up: the configuration file, the names of the application's folders, the
// application mode and, by mode, the bridge type or the VDI mode. A plain
// value; the set-up keeps its own copy.
//
// In the VDI modes the caller names the company and application folders; in
// Softphone and Bridge mode the set-up takes both names from the brand.

#include "AppUtils/ZandorAppMode.h"
#include "ZandorAppSetup/AppSetupEnums.h"

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include <string>

namespace ZandorAppSetup
{
    class AppSetupParams
    {
    public:
        // The parameters of the VDI modes (VdiModule, VdiModuleOrvane); any
        // other mode is fatal ("IsVdi()"). The application-data name stays
        // empty (the application name is used).
        AppSetupParams(const std::wstring& configName, const std::wstring& companyName, const std::wstring& appName,
                       AppUtils::ZandorAppMode appMode, VdiMode vdiMode, const boost::filesystem::path& baseDir);
        // The parameters of Softphone and Bridge mode, with a bridge type in
        // Bridge mode only; a VDI mode is fatal ("!IsVdi()"), and so is a
        // bridge type that does not fit the mode (AssertInvalidState).
        AppSetupParams(const std::wstring& configName, AppUtils::ZandorAppMode appMode,
                       const boost::optional<BridgeType>& bridgeType, const boost::filesystem::path& baseDir);

        const std::wstring& ConfigName() const { return m_configName; }
        const std::wstring& AppDataName() const { return m_appDataName; }
        const std::wstring& CompanyName() const { return m_companyName; }
        const std::wstring& AppName() const { return m_appName; }
        const boost::filesystem::path& BaseDir() const { return m_baseDir; }
        AppUtils::ZandorAppMode AppMode() const { return m_appMode; }

        bool IsVdi() const { return AppUtils::IsVdiMode(m_appMode); }

        // Fatal outside Bridge mode or without a bridge type.
        const BridgeType& GetBridgeType() const;
        // Fatal outside the VDI modes or without a VDI mode.
        const VdiMode& GetVdiMode() const;

        // Fatal unless the mode, the bridge type and the VDI mode make one of
        // the valid combinations (Softphone alone, Bridge with a bridge type,
        // a VDI mode with a VDI mode).
        void AssertInvalidState() const;

    private:
        std::wstring m_configName;
        std::wstring m_appDataName;
        std::wstring m_companyName;
        std::wstring m_appName;
        boost::filesystem::path m_baseDir;
        AppUtils::ZandorAppMode m_appMode;
        boost::optional<BridgeType> m_bridgeType;
        boost::optional<VdiMode> m_vdiMode;
    };
}
