#pragma once
// ZevLogV2::Log: a node of the process-wide log tree. Every object logs
// through a node of its own that it keeps as a member, made under a parent
// node (ZevLogV2::RootNode() when it has none):
//
//     ZevLogV2::Log m_log{ZevLogV2::RootNode(), "App"};
//     m_log.Add(*ZevLogV2::g_info, "connected to {}:{}", host, port);
//
// A node's path is the dotted chain of names from "R" (R.App). A second
// child of the same name is named "<name>_err-N" and reported, never refused;
// a generated name (generator = true) is always "<name>-N". Each node has a
// level mask; a record is made only when the mask has its tag's level, and
// that test (Active) is one atomic read without a lock.
//
// The handle is not copied; its state (Log::Impl) is shared with its
// children and outlives the handle while children remain. The owner makes
// and destroys the handle; Add, Put, Active and PutRecord may be called from
// any thread. Using a destroyed node is fatal ("Log node(<address>) is
// dead"). Add never throws out: a format that does not fit its arguments
// becomes the record "Unable to format string '<format>' for <n> args" at
// "LogError" on the same node.

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformMutex.h"
#include "ZevLogV2/ZevLogLevelV2.h"
#include "ZevLogV2/ZevLogStringV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <string>

namespace ZevLogV2
{
    class LogRoot;
    class Stream;

    // How a child's name is made: unchanged (a taken name is reported and
    // numbered with "_err"), or always numbered.
    enum class CtorMode : int
    {
        Unique = 0,
        Generator = 1,
    };

    // Whether a node may be destroyed while it has children. Forbid only
    // reports it, as an "Error" record, unless the root's debug mode is on;
    // then it is fatal.
    enum class ChildrenDetach : int
    {
        Forbid = 0,
        Allow = 1,
    };

    class Log
    {
    public:
        class Impl;

        enum class PutMode : int
        {
            Always = 0,     // write without testing the level
            IfActive = 1,   // write only when active at the tag's level
        };

        Log(Log& parent, const std::string& name, bool generator = false,
            ChildrenDetach detach = ChildrenDetach::Forbid);

        // The root node "R" of root; only the root makes it.
        Log(LogRoot& root, const std::string& name);

        Log(const Log&) = delete;
        Log& operator=(const Log&) = delete;
        ~Log();

        // Whether a record at level (1 to 32) would be written. Lock-free.
        bool Active(LogLevel level) const;

        // The text unchanged ("{}" stays "{}").
        void Add(const Tag& tag, const char* pMsg) const;
        void Add(const Tag& tag, const wchar_t* pMsg) const;

        // "{}" fields filled with args (fmt), narrow or wide; nothing is
        // formatted when the node is not active at the tag's level.
        template<class TChar, class TArg, class... TArgs>
        void Add(const Tag& tag, const TChar* pMsg, const TArg& arg, const TArgs&... args) const
        {
            ESS_ASSERT(pMsg != nullptr);
            if (!Active(tag.Level())) return;
            std::basic_string<TChar> text;
            if (!FormatDetails::TryFormat(text, pMsg, arg, args...))
            {
                FormatFailed(pMsg, 1 + sizeof...(args));
                return;
            }
            PutRecord(tag, FormatDetails::ToWide(text), PutMode::Always);
        }

        // The text unchanged, when active.
        void Put(const char* pData, const Tag& tag) const;

        // The one way a node writes a record; no liveness check.
        void PutRecord(const Tag& tag, const std::wstring& text, PutMode mode) const;

        // Logs "Set level '<mask>'[ recursive]", then sets the mask of this
        // node (and, with recursive, of every descendant), under the lock.
        void SetLevel(LogLevelMask mask, bool recursive);

        // Sets the mask without lock or liveness check (the caller holds the
        // root's lock); fromConfig prefers the root's level function. True
        // when that function had a mask for this node.
        bool DoSetLevel(LogLevelMask mask, bool recursive, bool fromConfig);

        const std::string& FullName() const;

        // The subtree, one line "<name padded to 20> = <mask>" per node.
        std::string ListTree(bool indented) const;

        // Fatal when the node has been destroyed.
        void AssertAlive() const
        {
            if (m_alive.load(std::memory_order_relaxed) != c_aliveWord) DeadNode();
        }

        Platform::MutexRecursive& LogMutex() const;

        // The node's state; for the tree's own code.
        Impl& GetImpl() const { return *m_impl; }

    private:
        static constexpr std::uint32_t c_aliveWord = 0xC10A9901u;

        [[noreturn]] void DeadNode() const;
        void FormatFailed(const char* pMsg, std::size_t argCount) const;
        void FormatFailed(const wchar_t* pMsg, std::size_t argCount) const;

        std::atomic<std::uint32_t> m_alive;
        boost::shared_ptr<Impl> m_impl;
    };
}

#include "ZevLogV2/ZevLogNodeImplV2.h"

namespace ZevLogV2
{
    inline bool Log::Active(LogLevel level) const
    {
        AssertAlive();
        return m_impl->Active(level);
    }
}
