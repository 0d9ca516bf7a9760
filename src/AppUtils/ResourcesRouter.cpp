/*
 * Resolves names against an ordered list of locations and reports each look-up to a log node.
 * Initialize creates the process's one router, and Instance hands it out by reference. Records
 * made before SetLog supplies a node, beginning with the constructor's list of paths, wait in a
 * queue that is written out and emptied when the node arrives. Even the const methods can change
 * that queue, so they need the same single thread as the others.
 */
#include "AppUtils/ResourcesRouter.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/LockGuard.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

#include <QFileInfo>

namespace
{
    using AppUtils::ResourcesRouter;

    Platform::Mutex& RouterMutex()
    {
        // Constructed at first use, so a call made during static initialisation finds the mutex
        // ready.
        static Platform::Mutex mutex;
        return mutex;
    }

    std::unique_ptr<ResourcesRouter> g_resourceRouterPtr;

    const ZevLogV2::Tag& AccessTag()
    {
        static const ZevLogV2::Tag tag(ZevLogV2::KnownLogLevel::User, "Access");
        return tag;
    }

    QString QtPath(const boost::filesystem::path& path)
    {
        return QString::fromStdString(path.string());
    }

    std::wstring Wide(const Utils::Path& path)
    {
        return Utils::Utf8ToWstring(path.GetPath().string());
    }

    bool Passes(const Utils::Path& path, ResourcesRouter::PathFilter filter)
    {
        // Both flags together (1 | 2 = 3) admit either kind of path; 1 alone refuses a file-system
        // path.
        return path.IsResource() ? (filter & ResourcesRouter::Resource) != 0
                                 : (filter & ResourcesRouter::FileSystem) != 0;
    }

    bool ResourceExists(const Utils::Path& path)
    {
        return QFileInfo(QtPath(path.GetPath())).exists();
    }

    // Relative in Qt's sense: a resource path (":...") is absolute.
    bool IsRelative(const Utils::Path& path)
    {
        return QFileInfo(QtPath(path.GetPath())).isRelative();
    }
}

namespace AppUtils
{
    void ResourcesRouter::Initialize(const std::vector<Utils::Path>& paths)
    {
        Utils::LockGuard lock(RouterMutex());
        // The test and the creation share one lock, so two first calls cannot both build a router.
        if (!g_resourceRouterPtr)
        {
            g_resourceRouterPtr = std::make_unique<ResourcesRouter>(paths);
            return;
        }
        if (!(g_resourceRouterPtr->m_paths == paths))
        {
            ESS_ASSERT(0 && "Second initialization of ResourcesRouter with different path set");
        }
    }

    ResourcesRouter& ResourcesRouter::Instance()
    {
        Utils::LockGuard lock(RouterMutex());
        ESS_ASSERT(g_resourceRouterPtr);
        return *g_resourceRouterPtr;
    }

    ResourcesRouter::ResourcesRouter(const std::vector<Utils::Path>& paths) : m_paths(paths)
    {
        std::wstring text = L"ResourcesRouter paths: \n";
        for (const Utils::Path& path : m_paths) text += L"   " + Wide(path) + L"\n";
        Log(text, AccessTag());
    }

    // Defined here because the std::unique_ptr member needs the complete type ZevLogV2::Log to
    // delete it, and the header only declares that class.
    ResourcesRouter::~ResourcesRouter() = default;

    Utils::Path ResourcesRouter::GetPath(const boost::filesystem::path& path, PathFilter filter) const
    {
        const Utils::Path asked(path);
        Utils::Path result{boost::filesystem::path()};
        if (IsRelative(asked))
        {
            for (const Utils::Path& location : m_paths)
            {
                // The location ":/brand" and the path "brand.ini" give ":/brand/brand.ini".
                const Utils::Path candidate(location.GetPath() / path);
                if (Passes(candidate, filter) && ResourceExists(candidate))
                {
                    result = candidate;
                    break;
                }
            }
        }
        else if (Passes(asked, filter))
        {
            result = asked;
        }

        // This test decides only the text and tag of the record. An absolute path that passed the
        // filter is returned even when it is logged as not found.
        const bool found = ResourceExists(result);
        std::wstring text = L"GetPath \"" + Utils::Utf8ToWstring(path.string()) + L"\"";
        text += found ? L" -> \"" + Wide(result) + L"\"" : std::wstring(L" NOT FOUND");
        text += L", search filter " + std::to_wstring(filter);
        Log(text, found ? AccessTag() : *ZevLogV2::g_warning);
        return result;
    }

    void ResourcesRouter::SetLog(std::unique_ptr<ZevLogV2::Log> log)
    {
        // The node is stored before the loop below, so Log writes to it and does not append to the
        // queue being walked. With null the method stops here, and later records wait in the queue
        // again.
        m_log = std::move(log);
        if (!m_log) return;
        for (const auto& [text, tag] : m_pendingRecords) Log(text, *tag);
        m_pendingRecords.clear();
    }

    void ResourcesRouter::Log(const std::wstring& text, const ZevLogV2::Tag& tag) const
    {
        if (m_log)
        {
            m_log->Add(tag, text.c_str());
            return;
        }
        // The text is copied but only the tag's address is kept, so a tag passed here must live
        // until SetLog writes the record out.
        if (m_pendingRecords.size() < c_maxPendingRecords) m_pendingRecords.emplace_back(text, &tag);
    }
}
