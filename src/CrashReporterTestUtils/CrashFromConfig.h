#pragma once
// CrashReporterTestUtils::CrashFromConfig: makes a running client crash in a
// chosen way a chosen time after start, by the option "DoCrashJSON" of
// config.ini, e.g. {"time_ms": 5000, "thread_name": "", "crash_type": "Assert"}.
// With the option empty (the default) it does nothing.
//
// A member of the client: made, fired and destroyed on the client's message
// thread. The option is read once, at construction. A value that cannot be
// honoured (wrong JSON types, a delay outside 1..1296000000 ms, a thread no
// fresh crasher can reach) is refused with one warning and arms nothing: a
// typo in a test aid must not stop the user's client from starting.

#include "CrashReporterTestUtils/CrashType.h"
#include "iCore/MsgTimerEx.h"

#include <string>

namespace AppUtils
{
    class AppConfig;
}

namespace Utils
{
    class JsonNode;
}

namespace CrashReporterTestUtils
{
    class CrashFromConfig : public iCore::MsgTimerEx
    {
    public:
        // Binds to the calling message thread and reads the option.
        CrashFromConfig();

        // Reads "time_ms", "crash_type" and "thread_name" and arms the timer.
        // True when armed; false, silently, for a missing or non-positive
        // delay or a missing or unknown type. Values that are present but
        // unusable raise Utils::JsonNode::Error with the reason.
        bool CheckCrash(const Utils::JsonNode& root);

        // Arms the timer once: after timeMs a fresh crasher crashes by type
        // on threadName.
        void DoCrash(const std::string& threadName, CrashType type, int timeMs);

    private:
        const AppUtils::AppConfig& m_config;
    };
}
