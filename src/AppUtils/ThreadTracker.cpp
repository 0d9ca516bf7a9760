/*
 * Keeps a list of the threads that have begun and not ended, and logs each notice without waiting
 * long for the log root's lock. A notice first updates the list, then tries that lock for about a
 * millisecond. If it fails, the text is queued, and the next notice that gets the lock writes the
 * queued texts before its own. The list, the queue and the log are each locked separately.
 */
#include "AppUtils/ThreadTracker.h"

#include "AppUtils/AppDiagnostics.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace
{
    // Tries the lock for up to limit; true when it was taken.
    bool TryLockFor(Platform::MutexRecursive& mutex, std::chrono::microseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The lock is tried before the deadline is looked at, so even a limit of zero gets one
        // attempt.
        while (!mutex.try_lock())
        {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }
}

namespace AppUtils
{
    ThreadTracker& ThreadTracker::Instance()
    {
        // Never destroyed: notices may come during static destruction.
        static ThreadTracker* const tracker = [] {
            auto* p = new ThreadTracker(ZevLogV2::RootNode());
            // Subscribing only after the constructor has finished means that no notice can reach a
            // half-built tracker. The static's initialiser runs once even when several threads
            // call Instance together.
            p->Subscribe();
            return p;
        }();
        return *tracker;
    }

    ThreadTracker::ThreadTracker(ZevLogV2::Log& parent) : m_log(parent, "Threads")
    {
        m_log.Output(*ZevLogV2::g_info) << "startup" << ": " << ThreadsSnapshot().Info(false);
    }

    void ThreadTracker::Subscribe()
    {
        m_subscription = Utils::AddThreadTracker(boost::bind(&ThreadTracker::OnNotice, this, boost::placeholders::_1));
    }

    void ThreadTracker::OnNotice(const Utils::ThreadTrackingInfo& info)
    {
        ++m_noticeCount;
        // The id is that of the calling thread, so a notice has to arrive on the very thread that
        // begins or ends.
        const Platform::Thread::ThreadID id = Platform::GetCurrentThreadID();
        // Done before the log lock is tried, so the list is right even when the text is put off.
        // Track has released m_mutex by then, so no thread waits for the log while holding it.
        Track(info.m_begin, id);

        Platform::MutexRecursive& logMutex = m_log.LogMutex();
        const bool blocked = !TryLockFor(logMutex, std::chrono::milliseconds(1));
        const std::string text = std::string(blocked ? "[blocked] " : "") + (info.m_begin ? "begin" : "end") +
                                 " id " + Platform::Thread::ThreadIdToStr(id);
        if (blocked)
        {
            // The text keeps its "[blocked]" mark, which shows in the log that the record was
            // written later than its event. It waits until another notice gets the lock.
            m_putOff.LockPtr()->push_back(text);
            return;
        }

        // The root's lock stays held (it is recursive) while the texts are
        // written, so that no other thread slips in between.
        const std::lock_guard<Platform::MutexRecursive> held(logMutex, std::adopt_lock);
        std::vector<std::string> putOff;
        // Taking the whole queue by a swap leaves it empty for other threads, which can put off
        // new texts while these are being written.
        m_putOff.LockPtr()->swap(putOff);
        for (const std::string& earlier : putOff) LogNow(earlier);
        LogNow(text);
    }

    void ThreadTracker::Track(bool begin, Platform::Thread::ThreadID id)
    {
        const std::lock_guard<Platform::MutexRecursive> lock(m_mutex);
        if (begin)
        {
            // A full list ignores the new thread; its end notice then finds nothing to erase.
            if (m_threads.size() < c_capacity) m_threads.push_back(id);
        }
        else
        {
            m_threads.erase(std::remove(m_threads.begin(), m_threads.end(), id), m_threads.end());
        }
    }

    void ThreadTracker::LogNow(const std::string& text)
    {
        m_log.Add(*ZevLogV2::g_info, text.c_str());
    }

    std::vector<Platform::Thread::ThreadID> ThreadTracker::Threads() const
    {
        const std::lock_guard<Platform::MutexRecursive> lock(m_mutex);
        // The copy is made before the lock is released, so the caller gets a consistent list that
        // may be out of date at once.
        return m_threads;
    }
}
