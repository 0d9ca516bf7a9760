/*
 * Creates the root on first use and carries each record from a node to the directions. Nodes'
 * records and the root's own, built by RootPutRecord, meet in PutRecord, which writes under
 * m_mutex or, when a write is already running, leaves the record in m_recursiveQueue for the outer
 * call to drain. The direction list is not edited in place: ChangeDirections swaps in a changed
 * copy, and a running write keeps the list it started with. DefaultLogConfig runs before the root
 * node exists, so what it calls here must work without m_rootNode.
 */
#include "ZevLogV2/ZevLogRootV2.h"

#include "Utils/DebugLogFile.h"
#include "Utils/DelayInit.h"
#include "Utils/LockGuard.h"
#include "Utils/ThreadNames.h"
#include "ZevLogV2/DefaultCfg/DefaultLogConfig.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/make_shared.hpp>

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace
{
    using namespace ZevLogV2;

    // Records queued during one top-level write, at most.
    constexpr int c_maxRecursiveRecords = 32;

    // Constant-initialised: the root is made during static initialisation,
    // in whatever order the translation units run.
    LogRoot* g_pRoot = nullptr;

    // Clears the writing flag however the write ends.
    class WritingScope
    {
    public:
        explicit WritingScope(bool& flag) : m_flag(flag) { m_flag = true; }
        WritingScope(const WritingScope&) = delete;
        WritingScope& operator=(const WritingScope&) = delete;
        ~WritingScope() { m_flag = false; }

    private:
        bool& m_flag;
    };

    // Makes the root once; takes no lock (the first call runs on one thread,
    // the library's static initialisation).
    void CreateRoot()
    {
        // Both Instance and g_createRootStep come through here; whichever runs second finds the
        // root made and returns.
        if (g_pRoot != nullptr) return;
        InitStandartTags();
        // A failure leaves the pointer empty, so that the next call retries.
        auto root = std::make_unique<LogRoot>();
        // Set before the node below is made, because that node takes its parent through g_pRoot.
        g_pRoot = root.release();

        // Lines of the early debug log become records of "UtilsDebugLog".
        auto node = boost::make_shared<Log>(g_pRoot->RootNode(), "UtilsDebugLog");
        // The capture shares ownership, so the node lives as long as the redirect function does.
        // This Add overload does no formatting, so braces in a line stay as they are.
        Utils::DebugLogFile::SetRedirect([node](const std::wstring& line) { node->Add(*g_info, line.c_str()); });
    }

    const Utils::DelayInit::Functor g_createRootStep(CreateRoot, -10);
}

namespace ZevLogV2
{
    LogRoot& Instance()
    {
        CreateRoot();
        return *g_pRoot;
    }

    Log& RootNode()
    {
        return Instance().RootNode();
    }

    LogRoot::LogRoot()
        : m_directions(boost::make_shared<const LogDirections>())
    {
        DefaultLogConfig(*this);
        m_rootNode = std::make_unique<Log>(*this, "R");
    }

    LogRoot::~LogRoot()
    {
        // Done in the body because members go in reverse order: the level function and the queue,
        // declared after m_rootNode, would otherwise be destroyed before the node.
        m_rootNode.reset();
    }

    void LogRoot::WriteToDirections(const LogDirections& directions, const LogRecord& record)
    {
        for (const LogDirections::Direction& dir : directions)
        {
            // A failing direction loses this record; the others still get it.
            try
            {
                dir.device->Write(dir.formatter->Format(record));
            }
            catch (const std::exception&)
            {
            }
        }
    }

    void LogRoot::PutRecord(const LogRecord& record)
    {
        Utils::LockGuard lock(m_mutex);
        // The mutex is recursive, so only the thread that is already writing can find the flag
        // set; other threads wait at the lock.
        if (m_inPutRecord)
        {
            m_recursiveQueue.push_back(record);
            m_recursiveQueue.back().m_text += L" [ZevLog recursive call]";
            return;
        }

        WritingScope writing(m_inPutRecord);
        // The temporary pointer keeps this list alive for the whole write, even if a device calls
        // ChangeDirections meanwhile. Each queued record below takes the list that is current by
        // then.
        WriteToDirections(*DirectionsPtr(m_directions), record);

        int maxCounter = c_maxRecursiveRecords;
        while (!m_recursiveQueue.empty())
        {
            // The flag is still set, so records logged during this write join the end of the
            // queue; push_back on a deque leaves the reference to front() valid.
            WriteToDirections(*DirectionsPtr(m_directions), m_recursiveQueue.front());
            m_recursiveQueue.pop_front();
            // Tested after the write: 32 queued records bring the counter from 32 to 0, and a 33rd
            // is still written before the assertion fails.
            ESS_ASSERT(maxCounter > 0);
            --maxCounter;
        }
    }

    void LogRoot::RootPutRecord(const Tag& tag, const std::wstring& text)
    {
        LogRecord record;
        record.m_level = tag.Level();
        record.m_tagName = tag.Name(m_mutex);
        record.m_path = "R";
        if (tag.NoTrimm()) record.m_text = text;
        else TrimmAndCopy(text, record.m_text);
        // Taken before PutRecord, so a record that has to wait in the queue keeps the time it was
        // logged.
        record.m_time = boost::posix_time::microsec_clock::local_time();
        record.m_threadId = Platform::GetCurrentThreadID();
        record.m_threadName = Utils::ThreadNames::Instance().ThreadName(record.m_threadId);
        PutRecord(record);
    }

    void LogRoot::ChangeDirections(const DirectionsFn& fn)
    {
        ESS_ASSERT(fn);
        DirectionsPtr old;
        {
            Utils::LockGuard lock(m_mutex);
            // Since fn edits a copy, an exception from it leaves m_directions as it was.
            auto changed = boost::make_shared<LogDirections>(*m_directions);
            const std::wstring before = m_directions->Info();
            fn(*changed);
            old = m_directions;
            m_directions = changed;

            for (const LogDirections::Direction& dir : *changed)
            {
                // Only devices are compared: one that stays but gets another formatter receives no
                // new header.
                const bool isNew = std::none_of(old->begin(), old->end(),
                                                [&](const LogDirections::Direction& o) { return o.device == dir.device; });
                if (!isNew) continue;
                const std::wstring header = dir.formatter->Header();
                if (!header.empty()) dir.device->Write(header);
            }

            // The new list is already in place, so this record goes to the new directions; during
            // a running write it is queued instead.
            RootPutRecord(*g_logInfo, fmt::format(L"Log directins switch\nbefore:\n{}\nafter:\n{}", before, changed->Info()));
        }
        // The old list goes after the lock is released: a device that stops
        // a thread of its own may wait for that thread's last records.
        old.reset();
    }

    void LogRoot::SetLevelMask(const LevelMaskFn& fn)
    {
        Utils::LockGuard lock(m_mutex);
        m_levelMaskFn = fn;
        // The node is still null while the constructor runs DefaultLogConfig. c_allLevels is the
        // mask "R" falls back on when fn has none for it.
        if (m_rootNode) m_rootNode->DoSetLevel(c_allLevels, true, true);
    }

    boost::optional<LogLevelMask> LogRoot::GetLevelMask(const Path& path)
    {
        Utils::LockGuard lock(m_mutex);
        if (!m_levelMaskFn) return boost::none;
        return m_levelMaskFn(path);
    }

    bool LogRoot::SetLogLevels(const std::string& text)
    {
        try
        {
            // Parsing comes first, so a text that makes it throw never reaches SetLevelMask.
            const LevelParseResult parsed = ParseLogLevelOptions(text);
            SetLevelMask(parsed.maskFn);
            RootPutRecord(*g_logInfo, StringToWString(fmt::format("New log levels set:\n{}", parsed.description)));
            return true;
        }
        catch (const std::exception& e)
        {
            RootPutRecord(*g_logError,
                          StringToWString(fmt::format("Failed to set log level options '{}'; exception:\n{}", text, e.what())));
            return false;
        }
    }

    bool LogRoot::CheckTraceOnce(const ESS::CppLocation& location, const Log& /*node*/)
    {
        Utils::LockGuard lock(m_mutex);
        if (location.file == nullptr)
        {
            // Every empty location is counted, but only the first is reported, which keeps a
            // repeated call from flooding the log.
            if (m_emptyLocationCount++ == 0)
            {
                const std::string text = fmt::format("Empty location for 'trace once', stack:\n{}", "");
                m_rootNode->Add(*g_logError, text.c_str());
            }
            return false;
        }
        // A new key starts at 0, so the first call gives 1 and true; a third call gives 3 and
        // false, and TraceOnceInfo then shows 3.
        return ++m_traceOnce[location.ToString()] == 1;
    }

    std::wstring LogRoot::TraceOnceInfo()
    {
        Utils::LockGuard lock(m_mutex);
        std::string text;
        for (const auto& [key, count] : m_traceOnce)
        {
            if (!text.empty()) text += "\n";
            text += fmt::format("{} = {}", key, count);
        }
        return StringToWString(text);
    }

    std::wstring LogRoot::DirectionsInfo()
    {
        Utils::LockGuard lock(m_mutex);
        return m_directions->Info();
    }

    std::wstring LogRoot::FullInfo()
    {
        // DirectionsInfo and TraceOnceInfo lock separately, so the sections are not one snapshot.
        // Widening byte by byte suits the node names, which Path limits to ASCII.
        return fmt::format(L"* Directions *\n{}\n* TraceOnce *\n{}\n* Nodes *\n{}\n", DirectionsInfo(), TraceOnceInfo(),
                           Utils::WidenBytes(m_rootNode->ListTree(false)));
    }

    void LogRoot::TrimmAndCopy(const std::wstring& text, std::wstring& out)
    {
        out = text;
    }
}
