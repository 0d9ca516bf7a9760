#pragma once
// ZevLogV2::Log::Impl: the state of one log node, shared by its handle (Log)
// and its children (each holds its parent's Impl), so it outlives the handle
// while children remain. Guarded references to it (Utils::SafeRef) let
// streams write to the node; destroying it while one remains is fatal.
//
// Everything but the level test runs under the root's recursive lock: the
// name, the children list and the name counter change only under it. The
// level mask is an atomic value, stored under the lock and read without it.
// Included by ZevLogNodeV2.h; not meant to be included on its own.

#include "Utils/SafeRef.h"
#include "ZevLogV2/ZevLogPathV2.h"

#include <vector>

namespace ZevLogV2
{
    class ILogRoot;

    class Log::Impl : public Utils::SafeRefServer
    {
    public:
        enum class LevelSrc : int
        {
            Inherited = 0,  // the parent's mask (all ones for the root node)
            Config = 1,     // the root's level function gave it
        };

        // Runs under the root's lock: names the node under parent (none for
        // the root node) and takes its mask. handle is used only in the
        // node's first record.
        Impl(ILogRoot& root, const boost::shared_ptr<Impl>& parent, const std::string& name,
             CtorMode mode, ChildrenDetach detach, const void* handle);
        ~Impl() override;

        // Fatal for level <= 0 ("level > 0"); bit (level-1) mod 32 of the mask.
        bool Active(LogLevel level) const
        {
            ESS_ASSERT(level > 0);
            return HasLevel(level);
        }

        // The bit alone, for a level already checked.
        bool HasLevel(LogLevel level) const
        {
            return ((m_levelMask.load(std::memory_order_relaxed) >> ((level - 1) & 31)) & 1u) != 0;
        }

        void PutRecord(const Tag& tag, const std::wstring& text, PutMode mode) const;

        bool DoSetLevel(LogLevelMask mask, bool recursive, bool fromConfig);

        LogLevelMask LevelMask() const { return m_levelMask.load(std::memory_order_relaxed); }
        const Path& GetPath() const { return *m_path; }
        ILogRoot& Root() const { return m_root; }

        std::string ListTree(bool indented) const;

        // "no children", or the count and the listing (detailed) or the
        // first two children's names (brief).
        std::string ChildrenInfo(bool detailed) const;

        // The report of a handle destroyed while n other references remain;
        // fatal for children left behind in the root's debug mode.
        void HandleDestruction(long n) const;

    private:
        std::string AddChild(Impl* pC, const std::string& origName, bool generator);
        std::string VerifyAndMakeName(const std::string& origName, bool generator);
        bool HasChild(const std::string& name) const;
        void RemoveChild(Impl* pC);
        void ListTree(std::string& out, int depth, bool indented) const;

        // The node's own records: formatted and put when active.
        template<class... TArgs>
        void AddOwn(const Tag& tag, const char* format, const TArgs&... args) const
        {
            if (!Active(tag.Level())) return;
            std::string text;
            if (!FormatDetails::TryFormat(text, format, args...)) return;
            PutRecord(tag, StringToWString(text), PutMode::Always);
        }

        ILogRoot& m_root;
        boost::shared_ptr<const Path> m_path;
        ChildrenDetach m_childrenDetach;
        std::atomic<LogLevelMask> m_levelMask{c_allLevels};
        LevelSrc m_levelSrc = LevelSrc::Inherited;
        boost::shared_ptr<Impl> m_parent;
        std::vector<Impl*> m_children;
        std::uint32_t m_nameCounter = 0;
    };
}
