/*
 * Starts the bridge executable once, from the constructor of an object that the caller then owns.
 * ClientParams::Arguments builds the command line, the path is resolved against the plug-in's
 * folder, and the process is started with a prepared environment. Failure is not returned to the
 * caller: it shows in the log or as a break of the message thread.
 */
#include "OrvaneVdi/Client/PluginBridge/BridgeExec.h"

#include "ESS/ErrorsSubsystem.h"
#include "OrvaneVdi/Client/JsLaunch/EnvVarUtils.h"
#include "Platform/NamedMutexEx.h"
#include "Platform/PlatformProcess.h"
#include "Utils/ExeName.h"
#include "Utils/FileSystem.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogTagV2.h"
#include "iCore/MsgObject.h"

#include <boost/filesystem/path.hpp>
#include <fmt/format.h>

namespace OrvaneVdi::Client
{
    namespace
    {
        class ExecClient : public iCore::MsgObject
        {
        public:
            explicit ExecClient(const ClientParams& params)
                : m_log(params.log, "Exec"),
                  m_exeName(params.exeName),
                  m_mode(params.mode),
                  m_breakOnLaunchFail(params.breakOnLaunchFail)
            {
                // Built before the path is checked, so parameters with neither a port nor a
                // segment name fail the assertion before anything is started.
                const std::vector<std::wstring> args = params.Arguments();
                // lexically_normal folds ".." without looking at the disk: "../MediaBridge.exe"
                // beside /opt/app/plugin becomes /opt/app/MediaBridge.exe.
                const boost::filesystem::path path =
                    (Utils::ExeName::Instance().ExePath().parent_path() / Utils::UnicodeToLocaleString(m_exeName))
                        .lexically_normal();
                if (!Utils::PathExists(path))
                {
                    m_log.Add(*ZevLogV2::g_error, L"Launch '{}': cannot find exe file by path '{}'", m_exeName,
                              path.wstring());
                    // A missing file breaks the thread whatever m_breakOnLaunchFail says; that
                    // flag covers only a start that fails. The constructor still completes, so
                    // CreateClient returns an object without a process.
                    getMsgThread().Break();
                    return;
                }
                const auto env = Common::EnvVarUtils::GetPreparedEnv(m_log, path);
                const Platform::ProcExecResult res = Platform::ExecuteProcess(path.wstring(), args, env);
                if (res.handle)
                {
                    m_log.Add(*ZevLogV2::g_info, L"Launched: {}", path.wstring());
                    m_process = res.handle;
                }
                else if (m_breakOnLaunchFail)
                {
                    m_log.Add(*ZevLogV2::g_error, "cannot launch, breaking the thread");
                    getMsgThread().Break();
                }
            }

            ~ExecClient() override
            {
                if (m_mutex && m_mutex->IsLockedByMe())
                {
                    m_mutex->unlock();
                }
            }

        private:
            ZevLogV2::Log m_log;
            const std::wstring m_exeName;
            const boost::optional<std::string> m_mode;
            const bool m_breakOnLaunchFail;
            boost::shared_ptr<Platform::IProcExec> m_process;   // the process is never stopped here
            std::unique_ptr<Platform::NamedMutexEx> m_mutex;    // nothing sets it
        };
    }

    std::vector<std::wstring> ClientParams::Arguments() const
    {
        ESS_ASSERT(port > 0 || !shMemName.empty());
        std::vector<std::wstring> args;
        if (mode)
        {
            args.push_back(Utils::LocaleStringToUnicode(fmt::format("{}{}", "mode", *mode)));
        }
        args.push_back(Utils::LocaleStringToUnicode(shMemName.empty() ? fmt::format("{}:{}", "127.0.0.1", port)
                                                                      : shMemName));
        return args;
    }

    std::unique_ptr<Utils::IVirtualDestroy> CreateClient(const ClientParams& params)
    {
        return std::make_unique<ExecClient>(params);
    }
}
