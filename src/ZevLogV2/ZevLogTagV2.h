#pragma once
// ZevLogV2::Tag: the level of a record together with the name every output
// shows. A tag is made with a level and a name literal, or with a level alone:
// then it is named, on first use, after its dynamic type without a "Tag"
// prefix or suffix (a class UserTag is named "User", TagPacket "Packet").
//
// The eight standard tags (g_important ... g_logTrace, levels 1 to 8) exist
// once per process, from the library's static initialisation on, and are
// never freed. Components derive their own tag classes (level 16, "User").
//
// A tag is made on one thread and then shared read-only; a missing name is
// filled once, under the log root's lock (Name).

#include "Platform/PlatformMutex.h"
#include "ZevLogV2/ZevLogLevelV2.h"

#include <atomic>
#include <string>

namespace ZevLogV2
{
    class Tag
    {
    public:
        Tag(LogLevel level, const char* pName);
        explicit Tag(LogLevel level);
        Tag(KnownLogLevel level, const char* pName) : Tag(static_cast<LogLevel>(level), pName) {}
        Tag(const Tag& other);
        Tag& operator=(const Tag&) = delete;
        virtual ~Tag() = default;

        LogLevel Level() const { return m_level; }
        bool NoTrimm() const { return m_noTrimm; }

        // Fatal outside 1 to 31: "(level > 0) && (level < c_logLevelCount)".
        void SetLevel(LogLevel level);

        // Fills the name once, from a string (copied) or a literal (kept).
        void FillName(const std::string* pName, const char* pChName);

        // Fills a missing name from the tag's type, under mutex.
        void AutoInit(Platform::MutexRecursive& mutex) const;

        // The name, filled first when missing.
        const char* Name(Platform::MutexRecursive& mutex) const;

        // The tag's dynamic type name after its last "::", through CutTag.
        std::string GetRttiInfo() const;

        // s without a "Tag" prefix (when its 4th character is upper-case) or
        // suffix; names of 3 characters or fewer are kept.
        static std::string CutTag(const std::string& s);

    private:
        void DoFillName(const std::string* pName, const char* pChName) const;

        LogLevel m_level = 0;
        mutable std::atomic<bool> m_nameFilled{false};
        mutable const char* m_pName = nullptr;
        mutable std::string m_name;
        bool m_noTrimm = false;
    };

    // Components' own records, level 16, named "User".
    class UserTag : public Tag
    {
    public:
        UserTag() : Tag(static_cast<LogLevel>(KnownLogLevel::User)) {}
    };

    // Makes the standard tags if needed and sets the pointers below.
    void InitStandartTags();

    extern const Tag* g_important;     // "Important", 1
    extern const Tag* g_error;         // "Error", 2
    extern const Tag* g_logError;      // "LogError", 3
    extern const Tag* g_logTraceOnce;  // "LogTraceOnce", 4
    extern const Tag* g_warning;       // "Warning", 5
    extern const Tag* g_logInfo;       // "LogInfo", 6
    extern const Tag* g_info;          // "Info", 7
    extern const Tag* g_logTrace;      // "LogTrace", 8
}
