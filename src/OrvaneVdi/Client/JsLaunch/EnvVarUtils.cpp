/*
 * Builds the environment for a child process from a snapshot of this process's own, and logs the
 * library path before and after the change.
 */
#include "OrvaneVdi/Client/JsLaunch/EnvVarUtils.h"

#include "Utils/Environment.h"
#include "ZevLogV2/ZevLogTagV2.h"

namespace OrvaneVdi::Common::EnvVarUtils
{
    QProcessEnvironment GetPreparedEnv(ZevLogV2::Log& log, const boost::filesystem::path& exe)
    {
        static const char* const c_name = "LD_LIBRARY_PATH";
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        // value() gives an empty string for an unset variable, so the log cannot tell unset from
        // empty.
        log.Add(*ZevLogV2::g_info, L"'{}' was '{}'", std::wstring(L"LD_LIBRARY_PATH"),
                system.value(c_name).toStdWString());
        const QProcessEnvironment env = Utils::UpdateEnvByLaunchPath(c_name, {exe}, system);
        log.Add(*ZevLogV2::g_info, L"'{}' is {}", std::wstring(L"LD_LIBRARY_PATH"), env.value(c_name).toStdWString());
        return env;
    }
}
