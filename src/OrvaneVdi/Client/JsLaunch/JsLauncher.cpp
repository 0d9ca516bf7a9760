/*
 * Starts the local media application as a child process and watches it until it ends. The
 * constructor does the whole launch: it picks the executable, fills the caller's values into the
 * argument template, prepares the environment and starts a timer. If the executable is missing or
 * the start fails, it logs that and leaves an idle object. After a start, the timer's polls carry
 * the state from Starting to Running and at last to NotRunning, and each change is posted to the
 * caller's callback.
 */
#include "OrvaneVdi/Client/JsLaunch/JsLauncher.h"

#include "OrvaneVdi/Client/JsLaunch/EnvVarUtils.h"
#include "OrvaneVdi/Common/CfgParams.h"
#include "Platform/OsVersion.h"
#include "Platform/PlatformProcess.h"
#include "Utils/ExeName.h"
#include "Utils/StringUtils.h"
#include "Utils/StringUtilsTempl.h"
#include "ZevLogV2/ZevLogTagV2.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgTimerEx.h"

#include <boost/core/noncopyable.hpp>
#include <boost/filesystem/operations.hpp>

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace OrvaneVdi::Client
{
    namespace
    {
        namespace fs = boost::filesystem;
        using Common::g_cfg;

        // Also the delay of the reports: Running comes with the first poll, about 200 ms after the
        // start, and an exit is noticed up to about that much late.
        const int c_pollPeriodMs = 200;
        const std::wstring c_placeholder = L"{}";

        // The local media application's executable: the Electron executable as
        // configured on a thin client, else the launcher program next to the
        // plug-in. Empty when the option is empty.
        fs::path ChooseExecutable()
        {
            if (Platform::OsVersion::IsOSDellThin()) return fs::path(g_cfg->m_orvVdiElectronExe);
            // The empty option must be caught before MakeAbsolute, which would turn it into the
            // program's own folder; that exists and would pass the check in the constructor.
            if (g_cfg->m_orvVdiJsExe.empty()) return fs::path();
            return MakeAbsolute(fs::path(g_cfg->m_orvVdiJsExe));
        }

        // Uses the form of status that returns an error code, so a path that cannot be examined
        // counts as missing and does not throw out of the constructor.
        bool Exists(const fs::path& path)
        {
            if (path.empty()) return false;
            boost::system::error_code error;
            const fs::file_status status = fs::status(path, error);
            return !error && fs::exists(status);
        }

        std::wstring ToWide(const fs::path& path)
        {
            return Utils::LocaleStringToUnicode(path.string());
        }

        class JsLauncher : public iCore::MsgObject, boost::noncopyable
        {
        public:
            explicit JsLauncher(const JsLauncherParams& params)
                : m_log(params.log, "JsLauncher"), m_pingTimer(getMsgThread()), m_onState(params.onState)
            {
                const fs::path exe = ChooseExecutable();
                if (!Exists(exe))
                {
                    m_log.Add(*ZevLogV2::g_warning, L"Unable to find JsLauncher executable: {}", ToWide(exe));
                    // The state never leaves NotRunning on this path, so the callback is not
                    // called; the same holds for a failed start below.
                    return;
                }
                const ArgsResult args = GetJsLauncherArgs(m_log, params.substitutions);
                m_log.Add(*ZevLogV2::g_info, L"JsLauncher start: {}\nargs:\n{}", ToWide(exe), args.joined);
                const QProcessEnvironment env = Common::EnvVarUtils::GetPreparedEnv(m_log, exe);
                const Platform::ProcExecResult started = Platform::ExecuteProcess(ToWide(exe), args.args, env);
                if (!started.handle)
                {
                    m_log.Add(*ZevLogV2::g_error, "Process {}started{}", "NOT ", "");
                    return;
                }
                m_process = started.handle;
                m_pid = started.pid;
                m_running = true;
                m_pingTimer.Start([this] { Poll(); }, c_pollPeriodMs, true);
                LogState(ProcessState::Starting);
                m_log.Add(*ZevLogV2::g_info, "Process {}started{}", "", fmt::format(", pid: {}", m_pid));
            }

            ~JsLauncher() override
            {
                if (!m_running) m_log.Add(*ZevLogV2::g_warning, "Process already terminated");
            }

        private:
            // A zero-interval wait reads the reaper's mark once and never
            // sleeps: the poll must not hold the client's message thread.
            void Poll()
            {
                // Wait gives false while the process is still running, so that is the normal case
                // of a poll.
                if (m_process && !m_process->Wait(Platform::Interval(0)))
                {
                    LogState(ProcessState::Running);
                    return;
                }
                m_log.Add(*ZevLogV2::g_warning, "Child process has been unloaded. Stop the timer.");
                m_running = false;
                // Makes NotRunning final: no further poll runs, and nothing here starts the
                // process again.
                m_pingTimer.Stop();
                LogState(ProcessState::NotRunning);
            }

            // Passes on changes only. The timer polls about five times a second, yet Running is
            // logged and reported once.
            void LogState(ProcessState state)
            {
                if (state == m_state) return;
                m_state = state;
                m_log.Add(*ZevLogV2::g_info, "State: {}", m_state.ToString());
                // Posted because the first change happens inside the constructor, before the
                // creator holds the object. The functor reads m_state when it runs, so the
                // callback gets the state of that moment.
                if (m_onState) PutFunctor([this] { m_onState(m_state); });
            }

            ZevLogV2::Log m_log;
            boost::shared_ptr<Platform::IProcExec> m_process;
            bool m_running = false;
            std::int64_t m_pid = 0;
            iCore::MsgTimerEx m_pingTimer;
            ProcessState m_state = ProcessState::NotRunning;
            boost::function<void(ProcessState)> m_onState;
        };
    }

    std::unique_ptr<Utils::IVirtualDestroy> CreateJsLauncher(const JsLauncherParams& params)
    {
        return std::make_unique<JsLauncher>(params);
    }

    ArgsResult GetJsLauncherArgs(ZevLogV2::Log& log, const std::vector<std::wstring>& substitutions)
    {
        const std::string& argsTemplate = g_cfg->m_orvVdiJsArgs;
        if (argsTemplate.empty()) return ArgsResult();
        return ProcessSubstitutionArgs(log, Utils::LocaleStringToUnicode(argsTemplate), substitutions);
    }

    // Splits the template first and fills in values afterwards, so a value with spaces stays one
    // argument. With the template "--port {} --id {}" and the single value "5000" the result is
    // "--port", "5000", "--id", "{}" and an error is logged. Surplus values are ignored without a
    // message.
    ArgsResult ProcessSubstitutionArgs(ZevLogV2::Log& log, const std::wstring& argsTemplate,
                                       const std::vector<std::wstring>& substitutions)
    {
        ArgsResult result;
        std::size_t next = 0;
        bool placeholdersLeft = false;
        for (std::wstring token : Utils::SplitToVec(argsTemplate, L" ", true))
        {
            const std::size_t at = token.find(c_placeholder);
            if (at != std::wstring::npos)
            {
                if (next < substitutions.size())
                {
                    // The value is taken literally, whatever braces it holds.
                    const std::wstring& value = substitutions[next++];
                    // Each token takes one value at most: "{}:{}" with the values "a" and "b"
                    // becomes "a:{}", and "b" goes to the next token that has a placeholder.
                    token.replace(at, c_placeholder.size(), value);
                    // The search starts behind the inserted value, so braces inside it are not
                    // taken for an unfilled placeholder.
                    if (token.find(c_placeholder, at + value.size()) != std::wstring::npos) placeholdersLeft = true;
                }
                else
                {
                    placeholdersLeft = true;
                }
            }
            // A lone "{}" filled with an empty value vanishes here: its value is used up, but no
            // empty argument is passed.
            if (!token.empty()) result.args.push_back(token);
        }
        if (placeholdersLeft)
        {
            log.Add(*ZevLogV2::g_error, L"Placeholders without a value stay as written in the template '{}'",
                    argsTemplate);
        }
        result.joined = Join(result.args);
        return result;
    }

    // Numbers the entries from 0, one per line without a final line break: "--port" and "5000"
    // give "0: --port" and "1: 5000".
    std::wstring Join(const std::vector<std::wstring>& list)
    {
        std::wstring joined;
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            if (i > 0) joined += L"\n";
            joined += fmt::format(L"{}: {}", i, list[i]);
        }
        return joined;
    }

    QStringList WStringArrayToQStringList(const std::vector<std::wstring>& list)
    {
        QStringList res;
        for (const std::wstring& text : list)
        {
            res.push_back(QString::fromStdWString(text));
        }
        return res;
    }

    // Resolves a relative path against the program's folder, not the current directory. With the
    // program in /opt/app/bin, "../js/run" becomes /opt/app/js/run. The normalising works on the
    // text alone and does not follow symbolic links.
    fs::path MakeAbsolute(const fs::path& path)
    {
        if (path.has_root_directory()) return path;
        return (Utils::ExeName::Instance().ExePath().parent_path() / path).lexically_normal();
    }
}
