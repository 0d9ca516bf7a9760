#pragma once
// ZevLogV2::ZevLazyLog: a child node that is made only once a record for it
// would be written: at construction when the parent is active at the lazy
// log's level, else at the first call whose tag (or, for the tagless call,
// the lazy log's own level) is active on the parent. Once the child exists
// the parent is no longer consulted. A base class: objects derive their
// per-object logs from it.
//
// Belongs to one object and is used on that object's thread; the parent test
// and the creation run under the log root's lock.

#include "Utils/LockGuard.h"
#include "ZevLogV2/ZevLogNodeV2.h"

#include <memory>
#include <string>

namespace ZevLogV2
{
    class ZevLazyLog
    {
    public:
        ZevLazyLog(Log& parent, const std::string& name, bool generator, short level);
        ZevLazyLog(const ZevLazyLog&) = delete;
        ZevLazyLog& operator=(const ZevLazyLog&) = delete;
        virtual ~ZevLazyLog();

        // At tag (a Tag or a reference_wrapper of one), through the child's Add.
        template<class TChar, class... TArgs>
        void operator()(const Tag& tag, const TChar* format, const TArgs&... args) const
        {
            if (!m_log && !CreateIfActive(tag.Level())) return;
            m_log->Add(tag, format, args...);
        }

        // At "Info", when the parent is active at the lazy log's own level.
        template<class TChar, class... TArgs>
        void operator()(const TChar* format, const TArgs&... args) const
        {
            if (!m_log && !CreateIfActive(m_level)) return;
            m_log->Add(*g_info, format, args...);
        }

        // Makes (or remakes) the child.
        void CreateLog() const;

    private:
        bool CreateIfActive(LogLevel level) const;

        Log& m_parent;
        std::string m_name;
        bool m_generator;
        short m_level;
        mutable std::unique_ptr<Log> m_log;
    };
}
