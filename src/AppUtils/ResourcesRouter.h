#pragma once
// AppUtils::ResourcesRouter: the ordered list of resource locations (Qt
// resource prefixes such as ":/brand" and file-system folders) and the look-up
// of a file by its relative name in the first location that holds it. The
// application set-up initialises the one router of the process; brand.ini is
// found through it.
//
// Initialize and Instance hold the router's mutex while they create or look
// at the unique router. GetPath, Log and SetLog take no lock: the router is
// used from one thread at a time (the start-up thread).

#include "Utils/Path.h"

#include <boost/filesystem/path.hpp>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ZevLogV2
{
    class Log;
    class Tag;
}

namespace AppUtils
{
    class ResourcesRouter
    {
    public:
        // Bit flags: which kinds of path a look-up admits.
        enum PathFilter
        {
            Resource = 1,       // Qt resource paths (":/...")
            FileSystem = 2,     // everything else
        };

        friend constexpr PathFilter operator|(PathFilter a, PathFilter b)
        {
            return static_cast<PathFilter>(static_cast<int>(a) | static_cast<int>(b));
        }

        // At most this many records wait for a node; later ones are dropped.
        static constexpr std::size_t c_maxPendingRecords = 256;

        // Creates the unique router. A second call with the same list does
        // nothing; with a different list (order included) it is fatal.
        static void Initialize(const std::vector<Utils::Path>& paths);

        // The unique router; fatal before Initialize ("g_resourceRouterPtr").
        static ResourcesRouter& Instance();

        explicit ResourcesRouter(const std::vector<Utils::Path>& paths);
        ~ResourcesRouter();

        ResourcesRouter(const ResourcesRouter&) = delete;
        ResourcesRouter& operator=(const ResourcesRouter&) = delete;

        // A relative path: the first location (in order) whose joined path
        // passes the filter and exists. An absolute path: itself when it
        // passes the filter (existence is not tested). Empty when nothing
        // matches. Logs the look-up ("Access", or a warning when not found).
        Utils::Path GetPath(const boost::filesystem::path& path, PathFilter filter) const;

        // Attaches the node (null detaches it); the pending records are
        // written to a new node in order.
        void SetLog(std::unique_ptr<ZevLogV2::Log> log);

        // Writes the text at the tag now, or keeps it until a node is set.
        void Log(const std::wstring& text, const ZevLogV2::Tag& tag) const;

        const std::vector<Utils::Path>& Paths() const { return m_paths; }

    private:
        std::unique_ptr<ZevLogV2::Log> m_log;
        mutable std::deque<std::pair<std::wstring, const ZevLogV2::Tag*>> m_pendingRecords;
        std::vector<Utils::Path> m_paths;
    };
}
