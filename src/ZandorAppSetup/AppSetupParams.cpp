/*
 * Builds the parameters through one constructor for the VDI modes and one for the others, each
 * ending in AssertInvalidState, so the mode and the two optional parts agree from the start. The
 * getters check both the mode and the optional before they dereference it.
 */
#include "ZandorAppSetup/AppSetupParams.h"

#include "ESS/ErrorsSubsystem.h"

namespace ZandorAppSetup
{
    AppSetupParams::AppSetupParams(const std::wstring& configName, const std::wstring& companyName,
                                   const std::wstring& appName, AppUtils::ZandorAppMode appMode, VdiMode vdiMode,
                                   const boost::filesystem::path& baseDir)
        : m_configName(configName), m_companyName(companyName), m_appName(appName), m_baseDir(baseDir),
          m_appMode(appMode)
    {
        // IsVdi reads m_appMode, which the initialiser list has already set. Checking here names
        // the wrong mode directly, before the longer combination check.
        ESS_ASSERT(IsVdi());
        m_vdiMode = vdiMode;
        AssertInvalidState();
    }

    AppSetupParams::AppSetupParams(const std::wstring& configName, AppUtils::ZandorAppMode appMode,
                                   const boost::optional<BridgeType>& bridgeType,
                                   const boost::filesystem::path& baseDir)
        : m_configName(configName), m_baseDir(baseDir), m_appMode(appMode), m_bridgeType(bridgeType)
    {
        ESS_ASSERT(!IsVdi());
        AssertInvalidState();
    }

    const BridgeType& AppSetupParams::GetBridgeType() const
    {
        using AppUtils::ZandorAppMode;
        ESS_ASSERT(m_appMode == ZandorAppMode::Bridge);
        ESS_ASSERT(m_bridgeType);
        return *m_bridgeType;
    }

    const VdiMode& AppSetupParams::GetVdiMode() const
    {
        ESS_ASSERT(IsVdi());
        ESS_ASSERT(m_vdiMode);
        return *m_vdiMode;
    }

    void AppSetupParams::AssertInvalidState() const
    {
        using AppUtils::ZandorAppMode;
        // Bridge with an empty bridge type fails all three lines: the first on the mode, the
        // second on m_bridgeType, the third on IsVdi.
        ESS_ASSERT(( m_appMode == ZandorAppMode::Softphone && !m_bridgeType && !m_vdiMode ) ||
                   ( m_appMode == ZandorAppMode::Bridge && m_bridgeType && !m_vdiMode ) ||
                   ( IsVdi() && m_vdiMode && !m_bridgeType ));
    }
}
