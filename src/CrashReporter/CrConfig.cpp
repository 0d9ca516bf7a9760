/*
 * Gathers the crash reporter's settings from the command line and the application configuration.
 * Trace and debug go into one process-wide Config, while the remaining switches are returned to
 * the caller in an InitResult. CrInitConfig applies the switches first and the configuration
 * afterwards; both can turn tracing on, and neither turns it off. Bad values are logged and
 * replaced or ignored, so they do not stop the start.
 */
#include "CrashReporter/CrConfig.h"

#include "AppUtils/AppConfig.h"
#include "AppUtils/ParseSwitches.h"
#include "Utils/DebugLogFile.h"
#include "Utils/ExeName.h"
#include "Utils/LexicalCastV2.h"

#include <algorithm>
#include <exception>

namespace CrashReporter
{
    namespace
    {
        bool HasArg(const Utils::ArgStringList& args, const char* arg)
        {
            return std::find(args.begin(), args.end(), arg) != args.end();
        }

        void LogRefused(const std::string& what)
        {
            Utils::DebugLogFile::Write("Crash Reporter: " + what, true);
        }
    }

    Config& GetConfig()
    {
        // Built on first use, so callers do not depend on the initialisation order of globals;
        // every caller shares this one object.
        static Config config;
        return config;
    }

    bool TraceEnabled()
    {
        return GetConfig().m_trace;
    }

    int GetCrashCountFromArgs()
    {
        return GetCrashCountFromArgs(Utils::ExeName::Instance().Args());
    }

    int GetCrashCountFromArgs(const Utils::ArgStringList& args)
    {
        // Must come before the erase below, which needs a first element to remove.
        if (args.empty()) return 0;
        std::vector<std::wstring> switches = args.ToLocale();
        // Drops the program's own name, so that only real switches are parsed.
        switches.erase(switches.begin());
        const AppUtils::SwitchParserResult parsed = AppUtils::ParseSwitches(switches);
        const auto item = std::find_if(parsed.m_items.begin(), parsed.m_items.end(),
                                       [](const AppUtils::CmdItem& i) { return i.m_name == L"cr-crash-count"; });
        if (item == parsed.m_items.end()) return 0;
        // The switch needs exactly one value: none or two are logged and count as 0, the same
        // result as a missing switch.
        if (item->m_values.size() != 1)
        {
            LogRefused("wrong crash count switch, " + std::to_string(item->m_values.size()) + " values; 0 is used");
            return 0;
        }
        try
        {
            // "3" gives 3; text that is no integer throws and ends as 0 in the handler below.
            return LexicalCast<int>(item->m_values.front());
        }
        catch (const std::exception& e)
        {
            LogRefused(std::string("bad crash count, 0 is used: ") + e.what());
            return 0;
        }
    }

    InitResult CrInitConfig(const AppUtils::AppConfig& config)
    {
        return CrInitConfig(config, Utils::ExeName::Instance().Args());
    }

    InitResult CrInitConfig(const AppUtils::AppConfig& config, const Utils::ArgStringList& args)
    {
        // Set before the other steps, so TraceEnabled already answers true while they run.
        if (HasArg(args, "--cr-trace")) GetConfig().m_trace = true;
        InitResult result;
        result.m_off = HasArg(args, "--cr-off");
        result.m_noProcess = HasArg(args, "--cr-no-process");
        result.m_send = HasArg(args, "--cr-send");
        result.m_crashCount = GetCrashCountFromArgs(args);
        // The switch is only logged and reported here; the configuration is still applied, and
        // acting on m_off is left to the caller.
        if (result.m_off) Utils::DebugLogFile::Write("Crash Reporter is disabled", false);
        SetupConfig(config);
        return result;
    }

    void SetupConfig(const AppUtils::AppConfig& config)
    {
        const boost::optional<std::string> text = config.GetRawValue("CrashReporterDebug");
        // Without the entry, the shared settings stay as the switches left them.
        if (!text) return;
        bool debug = false;
        try
        {
            debug = LexicalCast<bool>(*text);
        }
        catch (const std::exception& e)
        {
            LogRefused(std::string("CrashReporterDebug is no boolean, ignored: ") + e.what());
            return;
        }
        // A false value leaves tracing alone, so "--cr-trace" still holds when the configuration
        // says false.
        if (!debug) return;
        GetConfig().m_debug = true;
        // Debug mode implies tracing, even without the switch.
        GetConfig().m_trace = true;
    }
}
