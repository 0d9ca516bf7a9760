/*
 * Turns one configuration text into a timer that crashes the process. The constructor reads the
 * text, CheckCrash validates it field by field, and DoCrash starts the timer, whose function makes
 * a Crasher only when it fires. Validation has two ways to say no: a plain false, which leaves no
 * trace in the log, and an exception from Refuse, which the constructor catches and logs as a
 * warning.
 */
#include "CrashReporterTestUtils/CrashFromConfig.h"

#include "AppUtils/AppConfig.h"
#include "CrashReporterTestUtils/Crasher.h"
#include "ESS/ErrorsSubsystem.h"
#include "Utils/JsonNode.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"
#include "iCore/MsgThreadRegistry.h"

#include <cstdint>

namespace CrashReporterTestUtils
{
    namespace
    {
        // The timer's range.
        constexpr std::int64_t c_maxDelayMs = 1296000000;

        [[noreturn]] void Refuse(const std::wstring& reason)
        {
            ESS_THROW(Utils::JsonNode::Error, reason);
        }
    }

    CrashFromConfig::CrashFromConfig()
        : iCore::MsgTimerEx(iCore::CurrentMsgThread()), m_config(AppUtils::AppConfigInstance())
    {
        const std::wstring text = m_config.m_doCrashJSON.Value();
        // Text that is not JSON at all ends here without a warning; the catch below is for JSON
        // whose values cannot be used.
        if (text.empty() || !Utils::JsonNode::IsValidJson(text))
        {
            return;
        }
        bool armed = false;
        try
        {
            armed = CheckCrash(Utils::JsonNode(text));
        }
        catch (const ESS::Exception& e)
        {
            ZevLogV2::RootNode().Add(*ZevLogV2::g_warning, L"DoCrashJSON refused: {}", e.Msg());
            return;
        }
        if (armed)
        {
            ZevLogV2::RootNode().Add(*ZevLogV2::g_warning, "DoCrashJSON setup. Going to crash in time");
        }
    }

    bool CrashFromConfig::CheckCrash(const Utils::JsonNode& root)
    {
        const auto time = root.FindNode(L"time_ms");
        if (!time)
        {
            return false;
        }
        // Checked on the 64-bit value: narrowing first would turn 4294967297
        // into 1 ms.
        const std::int64_t timeMs = time->AsInt();
        if (timeMs < 1)
        {
            return false;
        }
        // The limit is 15 days in milliseconds and lies below the largest 32-bit int, 2147483647,
        // so the cast in the DoCrash call below loses nothing.
        if (timeMs > c_maxDelayMs)
        {
            Refuse(L"time_ms " + std::to_wstring(timeMs) + L" is above " + std::to_wstring(c_maxDelayMs));
        }
        const auto typeNode = root.FindNode(L"crash_type");
        if (!typeNode)
        {
            return false;
        }
        CrashType type;
        if (!type.FromString(Utils::UnicodeToLocaleString(typeNode->AsString()), false))
        {
            return false;
        }
        std::string threadName;
        // Without this field the name stays empty, which makes the crash happen on the thread that
        // runs the timer.
        if (const auto threadNode = root.FindNode(L"thread_name"))
        {
            for (wchar_t c : threadNode->AsString())
            {
                // Keeps the low 8 bits of each character; the names Crasher knows by itself are
                // ASCII and come through unchanged.
                threadName.push_back(static_cast<char>(c & 0xFF));
            }
        }
        // The crasher made when the timer fires knows no named threads: any
        // other name would end in its lookup assert instead of the chosen crash.
        if (!Crasher().KnowsThread(threadName))
        {
            Refuse(L"thread_name '" + Utils::LocaleStringToUnicode(threadName) + L"' is none of '', '+u', '+p', '+r'");
        }
        // For example, time_ms 5000 with crash_type "AV" and thread_name "+u" passes each check
        // and arms a 5000 ms timer.
        DoCrash(threadName, type, static_cast<int>(timeMs));
        return true;
    }

    void CrashFromConfig::DoCrash(const std::string& threadName, CrashType type, int timeMs)
    {
        // Name and kind are captured by value, because the function runs long after this call's
        // parameters are gone.
        Start([threadName, type] { Crasher().Crash(threadName, type); }, timeMs, false);
    }
}
