// The option table of the application configuration, expanded here on its
// own: every row's type, member, default and description against the keys
// and values that config.ini files and the rest of the application rely on.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
    using StringMap = std::map<std::string, std::string>;

    // One row of the table as text.
    struct OptionRow
    {
        // The type's spelling in the table, not a compiler's name for it: "unsigned" and "unsigned
        // int" would count as different types in CountsOptionsPerType.
        std::string type;
        std::string member;
        // The default after Print, so it is compared as text: a bool reads "true" or "false" and a
        // string carries no quotes.
        std::string defaultValue;
        std::string description;
    };

    // For a bool argument this plain function is preferred to the arithmetic template below, which
    // would print 1 or 0.
    std::string Print(bool value) { return value ? "true" : "false"; }
    std::string Print(const std::string& value) { return value; }

    // One byte per wide character, keeping the low byte, so the printed length equals the number
    // of characters. The size check on option 12 relies on this.
    std::string Print(const std::wstring& value)
    {
        std::string text;
        for (wchar_t c : value) text += static_cast<char>(c);
        return text;
    }

    // The map iterates in key order, so the text doesn't depend on the order in which a default
    // lists its entries: {"2","b"},{"1","a"} gives "1=a;2=b;".
    std::string Print(const StringMap& value)
    {
        std::string text;
        for (const auto& [key, item] : value) text += key + "=" + item + ";";
        return text;
    }

    // Takes the int, unsigned, unsigned short and double defaults. enable_if keeps strings and
    // maps out of this overload, so each of those goes to its own function above.
    template<class T>
    std::enable_if_t<std::is_arithmetic_v<T>, std::string> Print(T value)
    {
        std::ostringstream text;
        // The unary plus promotes types narrower than int, so that even a character type would
        // print as a number and not as a character. Doubles print with the stream's default six
        // significant digits.
        text << +value;
        return text.str();
    }

    // A row's default must be an expression of exactly the row's type, so
    // that the option is declared with the type the table names.
    template<class Type, class Default>
    OptionRow MakeRow(const char* type, const char* member, const Default& value, const char* description)
    {
        // Default is deduced from the expression without conversion, so a plain 0 for an unsigned
        // option or a bare literal for a std::string option stops the build here; such rows need
        // 0u or std::string("..."). Print then also picks the overload for the declared type.
        static_assert(std::is_same_v<Type, Default>, "the default is not of the option's type");
        return {type, member, Print(value), description};
    }

    // The scope the configuration class gives the table.
    struct OptionTable
    {
        using StringMap = ::StringMap;
        // The table's default expressions are looked up in this struct's scope, so a helper they
        // name has to exist here. The first case in KeepsSpecialDefaultsAndDescriptions expects
        // this same text as the default of m_resourcesPaths.
        static std::string DefaultResoucesPaths() { return ":/brand;:/;../Resources/"; }

        // Turns the whole table into a vector. The macro is defined just before the include and
        // removed right after it, so each row of the table becomes one MakeRow call, in the order
        // in which the table lists them.
        static std::vector<OptionRow> Rows()
        {
            // The trailing comma in the macro separates the rows of this initialiser list. #Type
            // and #member turn the tokens into text, while the bare Type is the template argument
            // that MakeRow checks. A type written with a comma, such as std::map<std::string,
            // std::string>, would split into two macro arguments; the StringMap alias avoids that.
            return {
#define ZEV_APP_CONFIG_OPTION(Type, member, defaultValue, description) \
    MakeRow<Type>(#Type, #member, defaultValue, description),
#include "AppUtils/AppConfigOptions.inc"
#undef ZEV_APP_CONFIG_OPTION
            };
        }
    };

    const std::vector<OptionRow>& Rows()
    {
        // Built on the first call and kept until the process ends, so the tests share one vector,
        // and references to its rows stay valid between calls.
        static const std::vector<OptionRow> rows = OptionTable::Rows();
        return rows;
    }

    // The config.ini key of a member: "m_" dropped, the next letter upper-cased.
    std::string KeyOf(const std::string& member)
    {
        // Names of two characters or fewer are returned first, so "m_" gives "m_" and key[0] below
        // never touches an empty string. For example "m_logToFile" becomes "logToFile" and then
        // "LogToFile", while "m_MAUStartTimeout" just loses its prefix.
        if (member.size() <= 2 || member.compare(0, 2, "m_") != 0) return member;
        std::string key = member.substr(2);
        // std::toupper is undefined for negative values other than EOF, which a plain char above
        // 127 can be, hence the cast to unsigned char first.
        key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
        return key;
    }

    // rfind with position 0 can match only at the start, so this is a prefix test that doesn't
    // search the rest of the text. The blank after the bracket belongs to the prefix; a
    // description with two blanks there, such as that of m_privateLog, matches as well.
    bool IsHidden(const OptionRow& row) { return row.description.rfind("[hidden!] ", 0) == 0; }

    // Every key, in declaration order.
    const std::array<const char*, 245> kKeys = {
        // 1 to 12: resources, instances, performance and start-up
        "ResourcesPaths", "AllowMultipleInstances", "WatchdogPingIntervalMs", "WatchdogShowGraph",
        "EnablePerformance", "ProgressiveLogout", "FullCrashDump", "GlobalHotKeysDefaults",
        "DisableOsxMapiWorkaround", "AutorunScript", "UseDnsPing", "SetOsEnvVarsJson",
        // 13 to 36: rendering, QML, windows and user interface
        "RtcpAndJBLoggingEnabled", "QtRenderMode", "QmlFile", "UiDpiScale", "QmlHttpServerPort",
        "ListViewDebugMode", "HideSavePassword", "QmlDebugCallList", "WinMinWidth", "WinMinHeight",
        "WinForceWidth", "WinForceHeight", "WinForceNames", "RetinaOverride", "EnableWizard",
        "DataRecordDebug", "AsyncDeleteRec", "AppTopMostAtStart", "MultipleRecipients",
        "EnableAnimation", "MenuPopupDisabled", "WizardSetupDisabled", "DisableScrollbars",
        "ShowFwdNumbersUI",
        // 37 to 48: logging
        "LogNodes", "LogToCout", "LogToUdp", "LogToFile", "LogFileOpen", "LogUnitTests",
        "MaxLogsFiles", "MaxLogsSizeMb", "MinDiskSpaceToLogMb", "LogZevDataRecTrimm",
        "LogPlaRespTrimm", "LogZevLogTrimm",
        // 49 to 58: platform connection and simulated network errors
        "PlatformUser", "PlatformPassword", "PlatformGeneralSocketsCount",
        "PlatformReservedSocketsCount", "PlatformBackgroundSocketsCount",
        "PlatformSslCertValidationMode", "StartInOffline", "DisablePlatform", "NetworkIssueProfile",
        "PlatformErrorCode",
        // 59 to 73: watchdogs, dialogs, toasts and start-up checks
        "WatchdogUiMs", "WatchdogAppMs", "DisableProtoDlg", "DisableLoginToast", "ScanEnabled",
        "ShowToastsMs", "LogHardware", "DisableAntiThrottling", "CtaUpdatePeriodSec", "DebugBanner",
        "DontCheckProtocolsOnStart", "DontCheckPrinterOnStart", "CidPoolPeriodSec",
        "MoveHeapBeyond2GB", "GrabVitualMemAtStart",
        // 74 to 85: private log, nomadic location, messages, request header, quick dial
        "PrivateLog", "NomadicRetrySec", "NomadicDisableTimeoutSec", "NomadicPollingSec",
        "GroupPagerMessages", "GroupSmsMessages", "DistinctConversations", "ZevRequestId",
        "HideOutboundFaxes", "QuickDial", "VoipHttpServerPort", "PublishZEVClientInfo",
        // 86 to 121: calls, SIP and audio
        "CodecList", "AudioProxyDriver", "SndAmpMic", "SndAmpSpk", "AudioBoost",
        "MaxSimultaneousCalls", "EnableOutOfMemoryHandler", "PjsipHeapName", "MicIssueMode",
        "SipProxyPassword", "AllowNonZevCalls", "UserAgent", "SsoUserAgent", "PjsipAccParams",
        "OpusParams", "PjsipTxDropRatePerc", "PjsipRxDropRatePerc", "PreferredSampleRate",
        "AecAudioDelayMaxMs", "AgcMinLevelPerc", "AecSaveToWave", "NoiseCancellation", "AecType",
        "AudioStreamFlowLoggingPeriodMs", "SipRegAttemptPerProxy", "SipRegAttemptRspTimeoutMs",
        "DoNotListenForIncomingConnections", "InstanceIdOverride", "UseInheritedInstanceId",
        "PretendAsIphone", "DefaultSipFlags", "CallWithoutDL", "SipTransportMode",
        "ProfileDbShared", "CrashOnSqliteErrors", "DbAlwaysEncrypted",
        // 122 to 142: contacts, extensions and polling
        "ContactsLoadingStrategy", "ContactsLoadingPortion", "ExtensionsLoadingPortion",
        "ContactsPollingInterval", "ExtensionsPollingInterval", "ExtsCountLimitForPush",
        "ExtensionsPollingIntervalShort", "GoogleContactsPollingInterval",
        "GoogleDirectoryContactsPollingInterval", "GoogleContactsDecreasedInterval",
        "ContactsLoadingAttempts", "ErlLoadingPortion", "RecentCallsListLimit",
        "EnableContactImageDownloading", "ContactImageLoadingInterval",
        "ContactImageLoadingBetweenInterval", "PatchQImagePolicy",
        "AccountDirectNumbersLoadingPortion", "CallBlockingPollingInterval",
        "BlackListPollingInterval", "ForwardingNumbersPollingInterval",
        // 143 to 154: analytics, usage counting, attachments, updates and photos
        "AnalyticsWinnerPercent", "TestAnalyticsPrefix", "AnalyticsEventsFile", "MAUStartTimeout",
        "MAUSecondsPerDay", "PauseAttachmentsDownloadOnStartup", "MapiProfile", "UpdateInterval",
        "UpdateTestUID", "UpdateInstallationParams", "PhotoXSz", "PhotoYSz",
        // 155 to 170: headsets
        "EnableHeadsetsSupport", "HeadsetsDebugMode", "JabraUseHeadset", "JabraBridgeMode",
        "JabraBridgePort", "JabraLogDeviceEvents", "JabraLogBatteryStatus", "PlantronicsUseHeadset",
        "PlantronicsBridgeMode", "PlantronicsBridgePort", "PlantronicsHttpTimeoutMs",
        "PlantronicsDebugMode", "PlantronicsLogDeviceEvent", "PlantronicsLogCallEvent",
        "PlantronicsLogDeviceAttach", "PlantronicsLogCallRequests",
        // 171 to 179: mAPI bridges and crash reporting
        "MapiBridgeMode", "MapiBridgeClientListenPort", "MapiBridgeServerSource",
        "MapiBridge32Mode", "MapiBridge32ClientListenPort", "MapiBridge32ServerSource",
        "MapiBridgeCrashAfterMs", "CrashSubjectPrefix", "DisableCrashReporterUnderDebugger",
        // 180 to 195: brand overrides, permissions and sign-in
        "PlatformServer", "LoginCountry", "PermissionsEnabledFromVersion", "SyncLanguages",
        "UrlUpdateServer", "DataCollectionPath", "DataCollectionEnabled", "PermissionsMockPath",
        "PermissionsEnabled", "ShowEmergencyAlertIfNeed", "SsoDisplayType", "KerberosHideMainMs",
        "KerberosVisibleMainMs", "KerberosHideBrowserMs", "GoogleAuthDisplayType",
        "ForgotPasswordDisplayType",
        // 196 to 205: calls, HUD, language, crashes and calendar
        "BusyStateDurationSec", "IncomingCallInWin", "BlfViewGrants",
        "RingOnMonitoredCallOptionSync", "TrFileName", "CyclicCrashPreotectionIntervalSec",
        "CrashOnStartup", "UseCountryAndAreaCodes", "StaticGoogleRefreshToken", "CalendarParams",
        // 206 to 222: scaling, installation, banners, data collection, MMS and notifications
        "ScaleMode", "ScaleRoundingPolicy", "ShowInstallDialog", "SuppressInstallation",
        "BannerPollingSec", "BannerServiceForceDisable", "DcPlatformIntervalMin",
        "DcTooLongQueueNum", "DcRetryIntervalsJson", "MmsBubbleWidth", "MmsBubbleHeight",
        "MmsBubbleMinWidth", "MmsRetinaScaleRatio", "MmsMinImageRatio", "MmsUseSystemIcons",
        "SupressOsSpecificNotifications", "NotificationsCountToOptimize",
        // 223 to 233: thread stacks, command server and push notifications
        "ThreadStackCaptureMode", "CommandServerPort", "HeadlessMode", "PubNubEndpointUrl",
        "GeneratePubNubUuid", "UsePubNubHttps", "PubNubIntervalSec", "UseNewPubNub",
        "PubNubMultipleShortcut", "PubNubDelayIntervalSec", "UserInfoPollingInterval",
        // 234 to 245: call appearances, telephony pushes, certificates, VDI and crash tests
        "BcaAssistEnabled", "BcaNoneHostXatJoin", "TelcoPushEnabled", "TelcoRecPushEnabled",
        "AcrDisableByPushes", "SimulateDuplicateCertNumber", "SpellCheckFeature",
        "DisableFastVMwareDetection", "EnableRDPinVMware", "VdiCrashHookEnabled", "DoCrashJSON",
        "NotificationBasedCallLog",
    };

    // Pins both the names and their positions: inserting, removing or moving a row in the table
    // means making the same change in kKeys, along with its declared size and the numbered group
    // comments.
    TEST(AppConfigOptionTable, DeclaresEveryKeyInOrder)
    {
        // Has to be an ASSERT, since the loop indexes both lists with the same i and would run
        // past the end of a shorter table. More than 245 names in kKeys would not compile, while
        // fewer would leave null pointers at its end.
        ASSERT_EQ(Rows().size(), kKeys.size());
        // The message numbers options from 1, matching the group comments in kKeys and the numbers
        // used in the special cases.
        for (size_t i = 0; i < kKeys.size(); ++i)
            EXPECT_EQ(KeyOf(Rows()[i].member), kKeys[i]) << "option " << i + 1 << ", " << Rows()[i].member;
    }

    // Compares the member names as written in the table, before KeyOf changes them.
    TEST(AppConfigOptionTable, MemberNamesAreUnique)
    {
        // insert reports false in its second part when the name is already there, so each repeated
        // member is named in a failure of its own.
        std::set<std::string> members;
        for (const OptionRow& row : Rows())
            EXPECT_TRUE(members.insert(row.member).second) << row.member;
    }

    // Catches an option whose type was changed together with its default, which the static_assert
    // in MakeRow would let through.
    TEST(AppConfigOptionTable, CountsOptionsPerType)
    {
        std::map<std::string, int> counts;
        // A type seen for the first time starts at 0, because operator[] creates its entry.
        for (const OptionRow& row : Rows()) ++counts[row.type];
        // The counts add up to the 245 keys: 90 + 73 + 52 + 12 + 9 + 4 + 4 + 1. A new option has
        // to raise one of them.
        const std::map<std::string, int> expected = {
            {"bool", 90},     {"int", 73},    {"std::string", 52}, {"std::wstring", 12},
            {"unsigned", 9},  {"double", 4},  {"StringMap", 4},    {"unsigned short", 1},
        };
        // Comparing whole maps also fails on a type that the expected list doesn't mention, which
        // checking the listed types one by one would miss.
        EXPECT_EQ(counts, expected);
    }

    // The rows whose default or description is out of the common run.
    TEST(AppConfigOptionTable, KeepsSpecialDefaultsAndDescriptions)
    {
        struct Case
        {
            // Position in the table counted from 1, as in the comments of kKeys; the lookup below
            // subtracts 1.
            size_t number;
            OptionRow row;
        };
        // The expected defaults are in the form Print gives them: the wide L"Logs" is written
        // "Logs" and false is "false". Raw strings hold the texts that contain quotes. Inserting a
        // row in the table shifts the numbers of the cases after it.
        const Case cases[] = {
            {1, {"std::string", "m_resourcesPaths", ":/brand;:/;../Resources/",
                 "Paths list to resources locations(could be both qrc and filesystem)"}},
            {12, {"std::wstring", "m_setOsEnvVarsJson", R"([{"name":"QT_DEVICE_PIXEL_RATIO","value":""}])", ""}},
            {13, {"bool", "m_RtcpAndJBLoggingEnabled", "false",
                  "Enable logging of RTCP timings and Jitter Buffer length during the call."}},
            {37, {"std::string", "m_logNodes", "", R"(syntax "node_name = mode [;]", mode 0 .. 4)"}},
            {39, {"std::string", "m_logToUdp", "", R"(log to UDP, "host:port")"}},
            {40, {"std::wstring", "m_logToFile", "Logs", "log to file, path to log output"}},
            {48, {"std::string", "m_logZevLogTrimm", "8800/200",
                  R"(No cuts "head/tail" size in llRestricted mode for common log msg)"}},
            {64, {"int", "m_showToastsMs", "-1", "Duration of all toast messages"}},
            {74, {"bool", "m_privateLog", "false", "[hidden!]  private logs"}},
            {89, {"int", "m_sndAmpSpk", "-1", ""}},
            {121, {"bool", "m_dbAlwaysEncrypted", "true", "[hidden!]  storage.db"}},
            {146, {"int", "m_MAUStartTimeout", "900", "MAU start timeout, in seconds"}},
            {147, {"int", "m_MAUSecondsPerDay", "86400", ""}},
            {150, {"int", "m_updateInterval", "86400000", ""}},
            {224, {"unsigned short", "m_commandServerPort", "0",
                   "Port for Commands Server, 0 - will not launch server"}},
            {232, {"unsigned", "m_pubNubDelayIntervalSec", "0", "[hidden!] Delay PubNub push notifications"}},
            {233, {"unsigned", "m_userInfoPollingInterval", "86399",
                   "User info polling interval in seconds (min value = 24m, max value =  24h - 1s"}},
            {239, {"int", "m_simulateDuplicateCertNumber", "-1",
                   "-1 - do not simulate; 0...n - will fail to load nth certificate with warning message in log."}},
            {244, {"std::wstring", "m_doCrashJSON", "",
                   R"(JSON in format {"time_ms": 5000, "thread_name": "", "crash_type": "Assert"})"}},
        };
        for (const Case& c : cases)
        {
            // Adds the option's number and name to each failure raised in this round of the loop,
            // since the four comparisons don't say which row they belong to.
            SCOPED_TRACE("option " + std::to_string(c.number) + ", " + c.row.member);
            // Guards the index below. A failed ASSERT leaves the test function, so the remaining
            // cases are not run either.
            ASSERT_LE(c.number, Rows().size());
            const OptionRow& row = Rows()[c.number - 1];
            // EXPECT and not ASSERT for the four fields, so that one run reports all the
            // differences of a row.
            EXPECT_EQ(row.type, c.row.type);
            EXPECT_EQ(row.member, c.row.member);
            EXPECT_EQ(row.defaultValue, c.row.defaultValue);
            EXPECT_EQ(row.description, c.row.description);
        }
        // Index 11 is option 12, m_setOsEnvVarsJson. Its JSON text is 45 characters long, and as
        // Print gives one byte per wide character the size equals the length of the default
        // itself.
        EXPECT_EQ(Rows()[11].defaultValue.size(), 45u);
    }

    // Exactly three options stay out of the printed configuration, and only
    // the documented options carry a description.
    TEST(AppConfigOptionTable, HidesThreeOptionsAndDescribesOnlyTheDocumentedOnes)
    {
        // Filled in declaration order, so the comparison below also fixes the order of the three:
        // options 74, 121 and 232.
        std::vector<std::string> hidden;
        for (const OptionRow& row : Rows())
            if (IsHidden(row)) hidden.push_back(row.member);
        EXPECT_EQ(hidden, (std::vector<std::string>{"m_privateLog", "m_dbAlwaysEncrypted", "m_pubNubDelayIntervalSec"}));
        // 245 options less the 3 hidden ones; the configuration tests expect the same 242 as the
        // number of printed lines.
        EXPECT_EQ(Rows().size() - hidden.size(), 242u);

        // Hidden options count as described, because their "[hidden!] " prefix already makes the
        // description non-empty. Of the 34, 31 therefore belong to printed options.
        const auto described = std::count_if(Rows().begin(), Rows().end(),
                                             [](const OptionRow& row) { return !row.description.empty(); });
        // count_if returns a signed number, hence 34 without the u that the unsigned size above
        // takes.
        EXPECT_EQ(described, 34);
    }
}
