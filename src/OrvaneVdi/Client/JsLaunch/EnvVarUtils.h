#pragma once
// OrvaneVdi::Common::EnvVarUtils::GetPreparedEnv: the environment the local
// media application is started with: the plug-in process's own, with the
// folder of the executable merged into LD_LIBRARY_PATH (by the rule of
// Utils::UpdateEnvByLaunchPath: an unset or empty variable stays so). The
// value before and after is logged on `log`.
//
// Reads the process environment; no other thread may change it meanwhile.

#include "ZevLogV2/ZevLogNodeV2.h"

#include <boost/filesystem/path.hpp>

#include <QProcessEnvironment>

namespace OrvaneVdi::Common::EnvVarUtils
{
    QProcessEnvironment GetPreparedEnv(ZevLogV2::Log& log, const boost::filesystem::path& exe);
}
