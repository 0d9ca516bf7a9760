#pragma once
// CrashReporter::Config: the crash reporter's settings, taken at start-up
// from the program's own command line ("--cr-trace", "--cr-off",
// "--cr-no-process", "--cr-send", "--cr-crash-count N") and from the raw
// configuration key "CrashReporterDebug".
//
// One process-wide record, made on first use (thread-safe), then changed
// without a lock by CrInitConfig and SetupConfig on the start-up thread and
// only read afterwards. Bad switches or values never stop the program: they
// are written to the early debug log and the defaults stay.

#include "Utils/ArgStringList.h"

#include <string>

namespace AppUtils
{
    class AppConfig;
}

namespace CrashReporter
{
    struct Config
    {
        bool m_debug = false;           // "CrashReporterDebug" is true
        bool m_abortAgain = false;      // a platform that may survive its abort raises it twice
        int m_intSetting = 60;          // settings of the other platforms' reporters
        bool m_boolSetting = true;
        bool m_trace = false;           // "--cr-trace" or "CrashReporterDebug"
        std::string m_textSetting;
    };

    struct InitResult
    {
        bool m_off = false;             // "--cr-off"
        bool m_noProcess = false;       // "--cr-no-process"
        bool m_send = false;            // "--cr-send"
        int m_crashCount = 0;           // "--cr-crash-count N"
    };

    Config& GetConfig();

    bool TraceEnabled();

    // Reads the reporter's switches from the program's own command line
    // (Utils::ExeName, which must be set up) and then runs SetupConfig.
    InitResult CrInitConfig(const AppUtils::AppConfig& config);
    // The same for a given command line, the program path first.
    InitResult CrInitConfig(const AppUtils::AppConfig& config, const Utils::ArgStringList& args);

    // "CrashReporterDebug" = a true text switches debugging and tracing on.
    void SetupConfig(const AppUtils::AppConfig& config);

    // The value of "--cr-crash-count" among the switches after the program
    // path; 0 when the switch is absent, has not exactly one value or the
    // value is no int.
    int GetCrashCountFromArgs();
    int GetCrashCountFromArgs(const Utils::ArgStringList& args);
}
