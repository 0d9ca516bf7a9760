#pragma once
// AppUtils::ThreadTracker: logs the start and end of threads on the log node
// "Threads", from the notices of thread tracking (Utils::AddThreadTracker),
// and keeps the ids of the threads that started and have not ended (at most
// 512; later ones are not recorded).
//
// The process's tracker (Instance) is made on first use, logs "startup: "
// with the thread snapshot, subscribes, and is never destroyed.
//
// The notice handler runs on the thread that starts or ends, and never waits
// for the log: it tries the log root's lock for 1 ms, and when another
// thread holds it the text ("[blocked] begin id <id>") is put off until a
// later notice finds the lock free; that notice logs the put-off texts in
// order, then its own. Texts still put off when the process ends are lost.
//
// Threads: the handler runs on any thread. The id list has its own recursive
// lock, the put-off list a leaf lock of its own; neither is held while
// waiting for the log root's lock.

#include "Platform/PlatformMutex.h"
#include "Platform/PlatformThread.h"
#include "Utils/Mutexed.h"
#include "Utils/Notification.h"
#include "Utils/ThreadTracking.h"
#include "ZevLogV2/ZevLogNodeV2.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace AppUtils
{
    class ThreadTracker
    {
    public:
        static constexpr std::size_t c_capacity = 512;

        // The process's tracker on the root node, subscribed to the notices.
        static ThreadTracker& Instance();

        // A tracker logging under parent that is not subscribed: it hears only
        // the notices handed to OnNotice.
        explicit ThreadTracker(ZevLogV2::Log& parent);
        ThreadTracker(const ThreadTracker&) = delete;
        ThreadTracker& operator=(const ThreadTracker&) = delete;

        // One notice, on the thread that starts or ends.
        void OnNotice(const Utils::ThreadTrackingInfo& info);

        // The ids of the threads that started and have not ended.
        std::vector<Platform::Thread::ThreadID> Threads() const;
        int NoticeCount() const { return m_noticeCount.load(); }

    private:
        void Subscribe();
        void Track(bool begin, Platform::Thread::ThreadID id);
        void LogNow(const std::string& text);

        mutable Platform::MutexRecursive m_mutex;
        std::vector<Platform::Thread::ThreadID> m_threads;
        ZevLogV2::Log m_log;
        std::atomic<int> m_noticeCount{0};
        Utils::NotificationHandle m_subscription;
        Utils::Mutexed<std::vector<std::string>> m_putOff;
    };
}
