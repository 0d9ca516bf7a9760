/*
 * Creates the standard tags once, publishes their addresses during static initialisation, and
 * gives tags their names. A name comes from FillName or, on the first call of Name, from the
 * dynamic type through AutoInit, GetRttiInfo and CutTag. Both ways end in DoFillName, whose flag
 * m_nameFilled tells readers that the name may be read without the lock.
 */
#include "ZevLogV2/ZevLogTagV2.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTypeName.h"
#include "Utils/LockGuard.h"

#include <typeinfo>

namespace ZevLogV2
{
    // Constant-initialised: a root created by another file's static
    // initialisation sets them before this file's own initialisation runs.
    const Tag* g_important = nullptr;
    const Tag* g_error = nullptr;
    const Tag* g_logError = nullptr;
    const Tag* g_logTraceOnce = nullptr;
    const Tag* g_warning = nullptr;
    const Tag* g_logInfo = nullptr;
    const Tag* g_info = nullptr;
    const Tag* g_logTrace = nullptr;
}

namespace
{
    using ZevLogV2::Tag;

    struct StandardTags
    {
        Tag important{1, "Important"};
        Tag error{2, "Error"};
        Tag logError{3, "LogError"};
        Tag logTraceOnce{4, "LogTraceOnce"};
        Tag warning{5, "Warning"};
        Tag logInfo{6, "LogInfo"};
        Tag info{7, "Info"};
        Tag logTrace{8, "LogTrace"};
    };

    // Made once, never freed: records are written until the process ends.
    const StandardTags& GetTagStore()
    {
        // Initialised by the first call, so the tags exist even when another file's static
        // initialisation asks for them before this file's has run.
        static const auto* store = new StandardTags();
        return *store;
    }

    [[maybe_unused]] const bool g_tagsSet = (ZevLogV2::InitStandartTags(), true);
}

namespace ZevLogV2
{
    void InitStandartTags()
    {
        const StandardTags& tags = GetTagStore();
        g_important = &tags.important;
        g_error = &tags.error;
        g_logError = &tags.logError;
        g_logTraceOnce = &tags.logTraceOnce;
        g_warning = &tags.warning;
        g_logInfo = &tags.logInfo;
        g_info = &tags.info;
        g_logTrace = &tags.logTrace;
    }

    Tag::Tag(LogLevel level, const char* pName)
    {
        SetLevel(level);
        FillName(nullptr, pName);
    }

    // The name has to wait: inside this constructor typeid(*this) still gives Tag, not the derived
    // class.
    Tag::Tag(LogLevel level)
    {
        SetLevel(level);
    }

    // A name held in other.m_name is copied, because sharing its pointer would leave it dangling
    // once other is destroyed; a literal's pointer is shared. An unfilled name stays unfilled, and
    // the copy is later named after its own type.
    Tag::Tag(const Tag& other)
        : m_level(other.m_level), m_noTrimm(other.m_noTrimm)
    {
        if (!other.m_nameFilled.load(std::memory_order_acquire)) return;
        if (other.m_pName == other.m_name.c_str()) DoFillName(&other.m_name, nullptr);
        else DoFillName(nullptr, other.m_pName);
    }

    void Tag::SetLevel(LogLevel level)
    {
        ESS_ASSERT((level > 0) && (level < c_logLevelCount));
        m_level = level;
    }

    void Tag::FillName(const std::string* pName, const char* pChName)
    {
        DoFillName(pName, pChName);
    }

    void Tag::DoFillName(const std::string* pName, const char* pChName) const
    {
        ESS_ASSERT(!m_nameFilled.load());
        ESS_ASSERT((pName != nullptr) || (pChName != nullptr));
        if (pName != nullptr)
        {
            ESS_ASSERT(!pName->empty());
            m_name = *pName;
            m_pName = m_name.c_str();
        }
        else
        {
            ESS_ASSERT(pChName[0] != 0);
            m_pName = pChName;
        }
        // Stored last: a thread that reads true with acquire then also sees the finished m_name
        // and m_pName.
        m_nameFilled.store(true, std::memory_order_release);
    }

    void Tag::AutoInit(Platform::MutexRecursive& mutex) const
    {
        if (m_nameFilled.load(std::memory_order_acquire)) return;
        Utils::LockGuard lock(mutex);
        // Tested again because another thread may have filled the name while this one waited; a
        // second DoFillName would be fatal.
        if (m_nameFilled.load(std::memory_order_acquire)) return;
        const std::string name = GetRttiInfo();
        DoFillName(&name, nullptr);
    }

    const char* Tag::Name(Platform::MutexRecursive& mutex) const
    {
        AutoInit(mutex);
        ESS_ASSERT(m_pName != nullptr);
        return m_pName;
    }

    std::string Tag::GetRttiInfo() const
    {
        // With "ZevLogV2::UserTag", rfind gives 8, substr(10) leaves "UserTag" and CutTag returns
        // "User".
        const std::string full = Platform::FormatTypeidName(typeid(*this).name());
        const std::string::size_type at = full.rfind("::");
        return CutTag(at == std::string::npos ? full : full.substr(at + 2));
    }

    std::string Tag::CutTag(const std::string& s)
    {
        // Keeps "Tag" itself from becoming an empty name, which DoFillName rejects, and makes s[3]
        // valid below. One end is cut at most: "TagPacketTag" gives "PacketTag", while "Tagged"
        // stays whole.
        if (s.size() <= 3) return s;
        if (s.compare(0, 3, "Tag") == 0 && s[3] >= 'A' && s[3] <= 'Z') return s.substr(3);
        if (s.compare(s.size() - 3, 3, "Tag") == 0) return s.substr(0, s.size() - 3);
        return s;
    }
}
