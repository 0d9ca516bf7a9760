#pragma once
// OrvaneVdi::Client::CreateJsLauncher: starts the local media application
// and watches it. The executable is m_orvVdiJsExe (relative to the plug-in's
// folder), or m_orvVdiElectronExe as configured on a Dell ThinOS thin client;
// its command line comes from the template m_orvVdiJsArgs, whose "{}"
// placeholders take the given substitutions in order; its environment is the
// plug-in's with the executable's folder merged into LD_LIBRARY_PATH.
//
// The launcher polls every 200 ms whether the process still runs and reports
// each change of state to its owner: Starting once started, Running when a
// poll finds it alive, NotRunning when a poll finds it gone. It starts one
// process at most and never stops it; a relaunch takes a new launcher. A
// missing executable or a failed start is only logged: the launcher stays in
// NotRunning and reports nothing.
//
// Made, polled and destroyed on its owner's message thread; the state reports
// are posted to that thread and carry the state at the time they run.
//
// The helpers below build the command line; they have no state and run on
// any thread.

#include "OrvaneVdi/Client/JsLaunch/ProcessState.h"
#include "Utils/IBasicInterface.h"
#include "ZevLogV2/ZevLogNodeV2.h"

#include <boost/filesystem/path.hpp>
#include <boost/function.hpp>

#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace OrvaneVdi::Client
{
    struct JsLauncherParams
    {
        ZevLogV2::Log& log;                                 // parent of the node "JsLauncher"
        std::vector<std::wstring> substitutions;            // the placeholders' values, in order
        boost::function<void(ProcessState)> onState;        // may be empty
    };

    // The command line: the arguments after the program, and one text of them
    // for the log (see Join).
    struct ArgsResult
    {
        std::vector<std::wstring> args;
        std::wstring joined;
    };

    // Creates the launcher on the calling message thread and starts the
    // process at once. Never fails.
    std::unique_ptr<Utils::IVirtualDestroy> CreateJsLauncher(const JsLauncherParams& params);

    // The command line from m_orvVdiJsArgs (converted from the locale); an
    // empty template gives no arguments. Template errors go to log.
    ArgsResult GetJsLauncherArgs(ZevLogV2::Log& log, const std::vector<std::wstring>& substitutions);

    // Splits the template at every " "; in a token, the first "{}" is replaced
    // by the next substitution, literally (nothing else in the token is
    // interpreted); tokens that end up empty are dropped. A further "{}" in a
    // token, or one beyond the substitutions, stays as written and is logged
    // on log as an error once, with the template.
    ArgsResult ProcessSubstitutionArgs(ZevLogV2::Log& log, const std::wstring& argsTemplate,
                                       const std::vector<std::wstring>& substitutions);

    // "<index>: <text>" per element, from 0, joined with "\n"; empty for none.
    std::wstring Join(const std::vector<std::wstring>& list);

    // The same texts as Qt strings, in order.
    QStringList WStringArrayToQStringList(const std::vector<std::wstring>& list);

    // A path with a root directory unchanged; any other appended to the
    // plug-in's folder (the parent of Utils::ExeName's path) and made
    // lexically normal, without looking at the disk.
    boost::filesystem::path MakeAbsolute(const boost::filesystem::path& path);
}
