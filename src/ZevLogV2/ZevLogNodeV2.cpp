/*
 * Builds the tree of log nodes and turns calls on a Log handle into records. A logging call tests
 * the tag's level, then the node's Impl fills a LogRecord and hands it to the root. Children own
 * their parent through a shared pointer while the parent keeps plain pointers back, so a node
 * unlinks itself before it lets go of its parent. The root's mutex must be recursive, because
 * destroying a node can destroy its parent under the same lock.
 */
#include "ZevLogV2/ZevLogNodeV2.h"

#include "Platform/PlatformThread.h"
#include "Utils/LockGuard.h"
#include "Utils/ThreadNames.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/make_shared.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace ZevLogV2
{
    // ---------------------------------------------------------------- Impl

    Log::Impl::Impl(ILogRoot& root, const boost::shared_ptr<Impl>& parent, const std::string& name,
                    CtorMode mode, ChildrenDetach detach, const void* handle)
        : m_root(root), m_childrenDetach(detach)
    {
        Utils::LockGuard lock(m_root.LogMutex());

        ESS_ASSERT((mode == CtorMode::Unique) || (mode == CtorMode::Generator));
        m_parent = parent;
        std::string finalName = name;
        if (m_parent)
        {
            // This links the node before m_path exists. HasChild and ListTree read the m_path of
            // every child, so the lock must stay held until the path is set below.
            finalName = m_parent->AddChild(this, name, mode == CtorMode::Generator);
        }
        else
        {
            ESS_ASSERT(mode == CtorMode::Unique);
        }
        m_path = boost::make_shared<const Path>(m_parent ? m_parent->m_path : boost::shared_ptr<const Path>(), finalName);

        const LogLevelMask inherited = m_parent ? m_parent->LevelMask() : c_allLevels;
        const boost::optional<LogLevelMask> configured = m_root.GetLevelMask(*m_path);
        // A configured mask replaces the inherited one and is not limited by it: under a parent
        // with 0x03, a configured 0x7F gives 0x7F.
        m_levelMask.store(configured ? *configured : inherited);
        m_levelSrc = configured ? LevelSrc::Config : LevelSrc::Inherited;

        ESS_ASSERT(m_path != nullptr);
        ESS_ASSERT(m_parent.get() == parent.get());

        AddOwn(*g_logInfo, "ctor({}), lev '{}' {}", handle, LevelMaskToString(LevelMask()),
               m_levelSrc == LevelSrc::Config ? "from config" : "inherited");
    }

    Log::Impl::~Impl()
    {
        Utils::LockGuard lock(m_root.LogMutex());
        if (!m_children.empty())
        {
            ESS_HALT(ESS::ToWide(fmt::format("Node '{}' dtor -- there is {} children", m_path->FullName(), m_children.size())));
            std::abort();
        }
        AddOwn(*g_logInfo, "dtor");
        if (m_parent)
        {
            // Must run while m_parent still holds the parent. If this node held the last
            // reference, the reset that follows runs the parent's destructor right here.
            m_parent->RemoveChild(this);
            m_parent.reset();
        }
    }

    std::string Log::Impl::AddChild(Impl* pC, const std::string& origName, bool generator)
    {
        ESS_ASSERT(pC != 0);
        const std::string name = VerifyAndMakeName(origName, generator);
        ESS_ASSERT(!HasChild(name));
        m_children.push_back(pC);
        return name;
    }

    // A generator name always gets a number, a unique name only when it is taken. With the counter
    // at 0, the generator name "conn" gives "conn-0", then a second unique "App" gives "App_err-1"
    // and an empty generator name "log-2".
    std::string Log::Impl::VerifyAndMakeName(const std::string& origName, bool generator)
    {
        std::string base = origName.empty() ? std::string("log") : origName;
        bool conflict = false;
        if (!generator)
        {
            ESS_ASSERT(!origName.empty());
            if (!HasChild(origName)) return origName;
            conflict = true;
            base += "_err";
        }
        std::string name;
        do
        {
            // The counter is not set back when children leave. The loop is still needed, as a
            // unique child may have been named "conn-1" outright.
            name = fmt::format("{}-{}", base, m_nameCounter++);
        } while (HasChild(name));

        if (conflict)
        {
            AddOwn(*g_logError, "Unique name '{}' conflict, use '{}' instead", origName, name);
        }
        return name;
    }

    bool Log::Impl::HasChild(const std::string& name) const
    {
        ESS_ASSERT(!name.empty());
        return std::any_of(m_children.begin(), m_children.end(),
                           [&](const Impl* c) { return c->m_path->Name() == name; });
    }

    void Log::Impl::RemoveChild(Impl* pC)
    {
        ESS_ASSERT(pC != 0);
        const auto it = std::find(m_children.begin(), m_children.end(), pC);
        if (it == m_children.end())
        {
            ESS_HALT(ESS::ToWide(fmt::format("For node '{}' can't remove child '{}'", m_path->FullName(),
                                             pC->m_path->FullName())));
            std::abort();
        }
        m_children.erase(it);
    }

    void Log::Impl::PutRecord(const Tag& tag, const std::wstring& text, PutMode mode) const
    {
        if (mode == PutMode::IfActive && !Active(tag.Level())) return;

        LogRecord record;
        record.m_level = tag.Level();
        record.m_tagName = tag.Name(m_root.LogMutex());
        record.m_path = m_path->FullName();
        if (tag.NoTrimm()) record.m_text = text;
        else m_root.TrimmAndCopy(text, record.m_text);
        // Time and thread are those of the caller at this moment, as the root may queue the record
        // and write it later.
        record.m_time = boost::posix_time::microsec_clock::local_time();
        record.m_threadId = Platform::GetCurrentThreadID();
        record.m_threadName = Utils::ThreadNames::Instance().ThreadName(record.m_threadId);
        m_root.PutRecord(record);
    }

    // Uses the configured mask when fromConfig is set and the root has one, else mask; the return
    // value tells which, for this node alone. Children get the node's own result as their
    // fallback: with mask 0x7F and 0x03 configured here, an unconfigured child ends at 0x03.
    bool Log::Impl::DoSetLevel(LogLevelMask mask, bool recursive, bool fromConfig)
    {
        boost::optional<LogLevelMask> configured;
        if (fromConfig) configured = m_root.GetLevelMask(*m_path);
        m_levelMask.store(configured ? *configured : mask);
        if (recursive)
        {
            const LogLevelMask own = LevelMask();
            for (Impl* child : m_children) child->DoSetLevel(own, true, fromConfig);
        }
        return configured.has_value();
    }

    std::string Log::Impl::ListTree(bool indented) const
    {
        std::string out;
        ListTree(out, 0, indented);
        return out;
    }

    // Lists a node before its children. Depth 2 gives 8 spaces of indent, which count towards the
    // 20 columns the name is padded to.
    void Log::Impl::ListTree(std::string& out, int depth, bool indented) const
    {
        const std::string name = indented ? std::string(std::size_t(depth) * 4, ' ') + m_path->Name() : m_path->FullName();
        if (!out.empty()) out += '\n';
        out += fmt::format("{:<20} = {}", name, LevelMaskToString(LevelMask()));
        for (const Impl* child : m_children) child->ListTree(out, depth + 1, indented);
    }

    std::string Log::Impl::ChildrenInfo(bool detailed) const
    {
        if (m_children.empty()) return "no children";
        if (detailed) return fmt::format("{} children\n{}", m_children.size(), ListTree(true));
        std::string names = m_children[0]->m_path->Name();
        if (m_children.size() >= 2) names += "\n" + m_children[1]->m_path->Name();
        return fmt::format("{} children\n{}{}", m_children.size(), names, m_children.size() > 2 ? "\n..." : "");
    }

    // n counts the references besides the handle's own, and each child holds one, so n - children
    // are other holders. With n 3 and two children, one copy remains and the record is
    // informational. With n 2 and two children, only the children keep the node, which is an error
    // if detaching is forbidden.
    void Log::Impl::HandleDestruction(long n) const
    {
        if (n == 0) return;
        const long children = static_cast<long>(m_children.size());
        const bool leftBehind = children > 0 && children >= n && m_childrenDetach == ChildrenDetach::Forbid;
        const std::string text = fmt::format("dtor: {} copy remains + {}", n - children, ChildrenInfo(leftBehind));
        PutRecord(leftBehind ? *g_error : *g_logInfo, StringToWString(text), PutMode::IfActive);
        if (leftBehind && m_root.DebugMode())
        {
            ESS_HALT(ESS::ToWide(fmt::format("ZevLog detached children, node {}; {}", m_path->FullName(), text)));
            std::abort();
        }
    }

    // ---------------------------------------------------------------- Log

    Log::Log(Log& parent, const std::string& name, bool generator, ChildrenDetach detach)
        : m_alive(c_aliveWord)
    {
        parent.AssertAlive();
        m_impl = boost::make_shared<Impl>(parent.m_impl->Root(), parent.m_impl, name,
                                          generator ? CtorMode::Generator : CtorMode::Unique, detach, this);
    }

    Log::Log(LogRoot& root, const std::string& name)
        : m_alive(c_aliveWord)
    {
        m_impl = boost::make_shared<Impl>(root, boost::shared_ptr<Impl>(), name, CtorMode::Unique,
                                          ChildrenDetach::Forbid, this);
    }

    Log::~Log()
    {
        {
            Utils::LockGuard lock(LogMutex());
            // Children take and drop their references under this lock, so while it is held the
            // count agrees with m_children.
            const long counter = m_impl.use_count();
            ESS_ASSERT(counter >= 1);
            m_impl->HandleDestruction(counter - 1);
            m_alive.store(0, std::memory_order_relaxed);
        }
        // With no other holder this runs the node's destructor, which takes the lock itself.
        // LogMutex goes through m_impl, so the handle cannot lock after this.
        m_impl.reset();
    }

    void Log::DeadNode() const
    {
        ESS_HALT(ESS::ToWide(fmt::format("Log node({}) is dead", static_cast<const void*>(this))));
        std::abort();
    }

    // The message is taken as it is, without formatting, so braces in it need no escaping. An
    // inactive tag returns before the text is converted.
    void Log::Add(const Tag& tag, const char* pMsg) const
    {
        ESS_ASSERT(pMsg != nullptr);
        if (!Active(tag.Level())) return;
        PutRecord(tag, StringToWString(pMsg), PutMode::Always);
    }

    void Log::Add(const Tag& tag, const wchar_t* pMsg) const
    {
        ESS_ASSERT(pMsg != nullptr);
        if (!Active(tag.Level())) return;
        PutRecord(tag, pMsg, PutMode::Always);
    }

    void Log::Put(const char* pData, const Tag& tag) const
    {
        ESS_ASSERT(pData != 0);
        Add(tag, pData);
    }

    Stream Log::Output(const Tag& tag) const
    {
        if (!Active(tag.Level())) return Stream();
        tag.Name(LogMutex());
        const Utils::SafeRef<Impl> node(m_impl.get(), m_impl.get());
        const Tag copy(tag);
        // The level was tested when the stream was made, so a later change of the mask does not
        // silence it. The tag is copied because the stream may outlive the caller's.
        return Stream([node, copy](const std::wstring& text) { node->PutRecord(copy, text, PutMode::Always); });
    }

    void Log::FormatFailed(const char* pMsg, std::size_t argCount) const
    {
        Add(*g_logError, "Unable to format string '{}' for {} args", pMsg, argCount);
    }

    void Log::FormatFailed(const wchar_t* pMsg, std::size_t argCount) const
    {
        Add(*g_logError, L"Unable to format string '{}' for {} args", pMsg, argCount);
    }

    void Log::PutRecord(const Tag& tag, const std::wstring& text, PutMode mode) const
    {
        m_impl->PutRecord(tag, text, mode);
    }

    void Log::SetLevel(LogLevelMask mask, bool recursive)
    {
        AssertAlive();
        Utils::LockGuard lock(LogMutex());
        // Put before the change, so the old mask decides whether it is written.
        Add(*g_logInfo, "Set level '{}'{}", LevelMaskToString(mask), recursive ? " recursive" : "");
        m_impl->DoSetLevel(mask, recursive, false);
    }

    // Takes no lock itself, unlike SetLevel. The recursion walks m_children, so the caller must
    // hold LogMutex.
    bool Log::DoSetLevel(LogLevelMask mask, bool recursive, bool fromConfig)
    {
        return m_impl->DoSetLevel(mask, recursive, fromConfig);
    }

    // Needs no lock, as the path is set once in the constructor. The reference points into the
    // node's path and must not be kept longer than the node.
    const std::string& Log::FullName() const
    {
        AssertAlive();
        return m_impl->GetPath().FullName();
    }

    std::string Log::ListTree(bool indented) const
    {
        AssertAlive();
        Utils::LockGuard lock(LogMutex());
        return m_impl->ListTree(indented);
    }

    Platform::MutexRecursive& Log::LogMutex() const
    {
        return m_impl->Root().LogMutex();
    }
}
