#pragma once
// ZevLogV2::LogRoot: the one log root of the process, created on first use
// (ZevLogV2::Instance, ZevLogV2::RootNode) and never destroyed. It owns
// - the root node "R", under which every other node hangs;
// - the list of directions (LogDirections): every record is formatted and
//   written, synchronously, by each direction in list order;
// - the level function that gives nodes their masks (SetLogLevels);
// - one recursive lock that serialises the tree's structure, the writing of
//   records and every change of the directions;
// - the queue of records logged while another record is being written, the
//   trace-once counts and the state of message trimming.
//
// Re-entry: code that runs under the lock (a formatter, a device, a node's
// constructor, the callback of ChangeDirections) may log. Its records are
// queued, marked " [ZevLog recursive call]", and written after the current
// record; more than 32 such records during one write end the process.
//
// Failures: a formatter or device that throws skips that direction for that
// record; the other directions and later records are written as usual.
//
// Any thread may call every operation. The first Instance/RootNode runs on
// one thread (the library's static initialisation) and takes no lock.

#include "ESS/CppLocation.h"
#include "Platform/PlatformMutex.h"
#include "Utils/IBasicInterface.h"
#include "ZevLogV2/ZevLogDirectionsV2.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogRecordV2.h"

#include <boost/function.hpp>
#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace ZevLogV2
{
    // The root as nodes see it.
    class ILogRoot : public Utils::IBasicInterface
    {
    public:
        virtual void PutRecord(const LogRecord& record) = 0;
        virtual Platform::MutexRecursive& LogMutex() = 0;
        virtual boost::optional<LogLevelMask> GetLevelMask(const Path& path) = 0;
        virtual void TrimmAndCopy(const std::wstring& text, std::wstring& out) = 0;
        // Whether a node destroyed with children left behind is fatal.
        virtual bool DebugMode() const = 0;
    };

    class LogRoot : public ILogRoot
    {
    public:
        using DirectionsFn = boost::function<void (LogDirections&)>;

        // Applies the default directions ("tmp-file", "mem-store"), then
        // makes the root node "R" with every level active.
        LogRoot();
        LogRoot(const LogRoot&) = delete;
        LogRoot& operator=(const LogRoot&) = delete;
        ~LogRoot() override;

        // Writes one record to every direction (queued when it arrives while
        // another record is being written on this thread).
        void PutRecord(const LogRecord& record) override;

        // A record of the root itself, path "R", without a level test.
        void RootPutRecord(const Tag& tag, const std::wstring& text);

        // The only way to change the directions: fn works on a copy that
        // then replaces the list. New devices get their formatter's header;
        // the change is logged ("Log directins switch") with the lists before
        // and after; the devices and formatters that no direction holds any
        // more are destroyed after the lock is released. An empty fn is fatal.
        void ChangeDirections(const DirectionsFn& fn);

        // Replaces the level function and re-applies masks to the whole tree:
        // each node takes the function's mask, or else its parent's.
        void SetLevelMask(const LevelMaskFn& fn);
        boost::optional<LogLevelMask> GetLevelMask(const Path& path) override;

        // Parses a level text and applies it; false, with the masks unchanged
        // and a "LogError" record on "R", when the text is refused.
        bool SetLogLevels(const std::string& text);

        // True the first time a location is seen (process-wide, whatever
        // the node); a location without a file is never written.
        bool CheckTraceOnce(const ESS::CppLocation& location, const Log& node);
        std::wstring TraceOnceInfo();

        std::wstring DirectionsInfo();
        std::wstring FullInfo();

        // A copy of text, trimmed when trimming is on.
        void TrimmAndCopy(const std::wstring& text, std::wstring& out) override;

        Platform::MutexRecursive& LogMutex() override { return m_mutex; }

        bool DebugMode() const override { return m_debugMode.load(); }
        void SetDebugMode(bool on) { m_debugMode.store(on); }

        Log& RootNode() { return *m_rootNode; }

    private:
        using DirectionsPtr = boost::shared_ptr<const LogDirections>;

        void WriteToDirections(const LogDirections& directions, const LogRecord& record);

        Platform::MutexRecursive m_mutex;
        DirectionsPtr m_directions;
        std::unique_ptr<Log> m_rootNode;
        LevelMaskFn m_levelMaskFn;
        std::atomic<bool> m_debugMode{false};
        bool m_inPutRecord = false;
        std::deque<LogRecord> m_recursiveQueue;
        std::uint64_t m_emptyLocationCount = 0;
        std::map<std::string, std::uint64_t> m_traceOnce;
        std::atomic<int> m_trimmOn{0};
    };

    // The process's root, created on first use.
    LogRoot& Instance();

    // The process's root node "R"; components without a parent node of their
    // own make their nodes under it.
    Log& RootNode();
}
