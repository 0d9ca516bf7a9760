/*
 * Runs one shared thread that repeats a pass under g_mutex: check the wall clock, fire due timers,
 * probe the message threads, then sleep on g_waitCondition until the next timer or probe is due.
 * Other threads change the timer list under the same mutex and wake the loop when it must act
 * sooner. TimerThreadUser objects are counted; the first creates the thread and the last destroys
 * it. Timers must be stopped before that, since a list that is not empty when the thread ends is
 * fatal.
 */
#include "iCore/TimerThread.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/MonotonicTick.h"
#include "Platform/PlatformTime.h"
#include "iCore/IMsgTimer.h"
#include "iCore/MsgBase.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace iCore
{
    namespace
    {
        // The timer module's state; g_mutex guards all of it, every timer list
        // and every call into a timer.
        std::mutex g_mutex;
        std::condition_variable g_waitCondition;
        std::vector<TimerThreadUser*> g_users;
        // Set exactly while g_useCount is above 0; both change under g_mutex.
        std::unique_ptr<TimerThread> g_pInstance;
        int g_useCount = 0;

        // The largest dword, so that std::min in ThreadBodyLoop picks the watchdog's wait when no
        // timer is listed.
        constexpr Platform::dword NoTimer = 0xFFFFFFFF;
        constexpr Platform::dword WatchdogPeriodMs = 1000;

        // Timers and the watchdog measure spans: on the monotonic tick, which
        // no setting of the system clock moves.
        Platform::dword Now()
        {
            return Platform::GetMonotonicTickCount();
        }
    }

    namespace
    {
        // Atomic because the two functions below use it without g_mutex.
        std::atomic<int> g_maxMessageTimeMs{0};
    }

    int GetMaxMessageTimeMs()
    {
        return g_maxMessageTimeMs.load();
    }

    int SetMaxMessageTimeMs(int ms)
    {
        return g_maxMessageTimeMs.exchange(ms);
    }

    void OnDateChange(std::string)
    {
    }

    // ---------------------------------------------------------------------

    TimerThreadUser::TimerThreadUser(int maxMessageTimeMs)
        : m_progress(0), m_currentMsg(nullptr), m_watched(maxMessageTimeMs > 0), m_lastSeen(0), m_since(0),
          m_maxMessageTimeMs(maxMessageTimeMs), m_timerThread(nullptr)
    {
        TimerThread* instance = nullptr;
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            if (!g_pInstance)
            {
                // The constructor starts the thread while g_mutex is held here; its loop cannot
                // begin a pass until this block lets the lock go.
                g_pInstance = std::make_unique<TimerThread>();
            }
            ++g_useCount;
            const auto i = std::find(g_users.begin(), g_users.end(), this);
            ESS_ASSERT(i == g_users.end());
            g_users.push_back(this);
            instance = g_pInstance.get();
        }
        m_timerThread = instance;
        m_currentMsg.store(nullptr, std::memory_order_relaxed);
        m_progress.store(0, std::memory_order_relaxed);
    }

    TimerThreadUser::~TimerThreadUser()
    {
        FreeTimerThread();
    }

    void TimerThreadUser::FreeTimerThread()
    {
        std::unique_ptr<TimerThread> last;
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            ESS_ASSERT(g_useCount > 0);
            --g_useCount;
            const auto i = std::find(g_users.begin(), g_users.end(), this);
            ESS_ASSERT(i != g_users.end());
            // Once out of g_users the object is no longer probed by the watchdog, so it can be
            // destroyed.
            g_users.erase(i);
            if (g_useCount > 0)
            {
                return;
            }
            ESS_ASSERT(g_pInstance != 0);
            g_pInstance->BreakLocked();
            // Moving the pointer out under the lock leaves g_pInstance null, so a user that
            // registers right afterwards gets a new thread instead of the ending one.
            last = std::move(g_pInstance);
        }
        // Outside the lock: the destructor waits for the thread, which needs
        // the lock to finish its pass.
        last.reset();
    }

    bool TimerThreadUser::MsgFreeze(Platform::dword now, std::string& text)
    {
        // Zero or less means no watchdog, or, with the -1 set below, that this thread was already
        // reported.
        if (m_maxMessageTimeMs <= 0)
        {
            return false;
        }
        const int c = m_progress.load(std::memory_order_relaxed);
        if (c == 0)
        {
            // Idle puts the counter back to 0 and the next message makes it 1. Forgetting the old
            // value here keeps that 1 from being taken for an earlier message's 1 with its old
            // start time.
            m_lastSeen = 0;
            return false;
        }
        if (c != m_lastSeen)
        {
            m_lastSeen = c;
            m_since = now;
            return false;
        }
        // Time counts from the probe that first saw this counter value, not from the start of the
        // message. With a limit of 3000 and probes 1000 ms apart, a value first seen at 10000
        // passes at 13000 (3000 is not above 3000) and is reported at 14000.
        if (static_cast<std::int32_t>(now - m_since) > m_maxMessageTimeMs)
        {
            m_maxMessageTimeMs = -1;
            text.clear();
            // The message thread cannot clear the mark, and so cannot delete
            // the message, while the lock is held.
            const std::lock_guard<std::mutex> lock(m_markMutex);
            // The mark may be null by now; the freeze is then still reported, with an empty text.
            if (MsgBase* msg = m_currentMsg.load(std::memory_order_acquire))
            {
                text = msg->TypeName();
            }
            return true;
        }
        return false;
    }

    // ---------------------------------------------------------------------

    TimerThread::TimerThread()
        : Platform::Thread("iCore::TimerThread"), m_profile(GetDefaultProfile()),
          m_break(false), m_lastWatchdog(Now())
    {
        start(HighPriority);
    }

    TimerThread::~TimerThread()
    {
        // Break takes g_mutex, so whoever destroys the object must not hold it.
        BreakAndWait();
    }

    TimerThreadProfile TimerThread::GetDefaultProfile()
    {
        TimerThreadProfile profile;
        profile.dateChangeCallback = Utils::MethodBindArg<std::string>(&OnDateChange);
        return profile;
    }

    void TimerThread::SetProfile(const TimerThreadProfile& profile)
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        m_profile = profile;
        g_waitCondition.notify_all();
    }

    void TimerThread::Break()
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        BreakLocked();
    }

    void TimerThread::BreakLocked()
    {
        if (isRunning())
        {
            // Set under g_mutex, which the loop holds from its test of m_break until it sleeps, so
            // the wake-up cannot fall in between and be lost.
            m_break.store(true);
            g_waitCondition.notify_all();
        }
    }

    void TimerThread::BreakAndWait()
    {
        Break();
        wait();
    }

    void TimerThread::TimerStart(IMsgTimer* timer, Platform::dword intervalMs, bool repeat)
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        // A timer that is already running is unlisted first, because TimerQueue::Insert accepts
        // only unlisted ones. SafeStart then comes before the listing, which asks the timer for
        // its remaining time.
        StopTimer(timer);
        // One tick read serves the start and the listing: both happen under
        // the lock, microseconds apart.
        const Platform::dword now = Now();
        timer->SafeStart(now, intervalMs, repeat);
        // The thread sleeps until the front timer is due; only a new front
        // timer needs it awake earlier.
        if (AddTimerToList(timer, now))
        {
            g_waitCondition.notify_all();
        }
    }

    void TimerThread::TimerStop(IMsgTimer* timer)
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        StopTimer(timer);
    }

    void TimerThread::StopTimer(IMsgTimer* timer)
    {
        // SafeStop is called only for a listed timer, so stopping one twice does nothing the
        // second time.
        if (m_list.Erase(timer))
        {
            timer->SafeStop();
        }
    }

    void TimerThread::RemoveTimersFor(MsgObjectBase* object)
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        m_list.ForEach([object](IMsgTimer* timer) { timer->NotifyMsgObjectDestroyed(object); });
    }

    int TimerThread::ThreadStopped(MsgThread& thread)
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        // EraseIf collects the matching timers before it unlists them, as unlisting reorders the
        // heap being visited.
        return m_list.EraseIf([&thread](IMsgTimer* timer) { return timer->StopByThread(thread); });
    }

    void TimerThread::run()
    {
        QThread::currentThread()->setPriority(QThread::HighestPriority);
        ThreadBodyLoop();

        std::unique_lock<std::mutex> lock(g_mutex);
        if (!m_list.empty())
        {
            std::string text;
            for (IMsgTimer* timer : m_list.InOrder())
            {
                text += timer->DebugInfo() + "\n";
            }
            ESS_HALT(L"Timer list not empty on exit:\n" + ESS::ToWide(text));
        }
    }

    void TimerThread::ThreadBodyLoop()
    {
        Platform::dword prevWall = Platform::GetSystemTickCount();
        std::unique_lock<std::mutex> lock(g_mutex);
        // The last user may leave before the first pass; without this test the loop would sleep
        // once, missing a notification sent before it began to wait.
        if (m_break.load())
        {
            return;
        }
        for (;;)
        {
            const Platform::dword now = Now();
            const Platform::dword wall = Platform::GetSystemTickCount();
            // The callback runs with g_mutex held, so it must not call TimerStart, TimerStop or
            // another method that locks it.
            DetectDateChanged(prevWall, wall);
            const Platform::dword wait = ProcessTimersList(now);
            const Platform::dword watchdog = ProcessWatchdog(now);
            // With a timer due in 250 ms and a probe in 400 ms the sleep is at most 250 ms. An
            // early or spurious wake-up does no harm, because each pass works out afresh what is
            // due.
            g_waitCondition.wait_for(lock, std::chrono::milliseconds(std::min(wait, watchdog)));
            // Let callers waiting for the lock in.
            lock.unlock();
            lock.lock();
            // The reading from before the sleep is kept, so a clock set back during the sleep
            // shows up in the next pass.
            prevWall = wall;
            if (m_break.load())
            {
                return;
            }
        }
    }

    Platform::dword TimerThread::ProcessTimersList(Platform::dword now)
    {
        // From the front, up to the first timer that is not due; a fired
        // timer has stopped itself and stays listed until it is removed.
        const int fired = m_list.WalkFromFront([now](IMsgTimer* timer) { return timer->Process(now); });
        if (fired > 0)
        {
            RemoveTimers(fired);
        }
        // Read after the repeating timers are listed again, so their new due times count towards
        // the sleep.
        return m_list.empty() ? NoTimer : m_list.Front()->GetWaitTime(now);
    }

    TimerThreadProfile TimerThread::UpdateProfile() const
    {
        return m_profile;
    }

    void TimerThread::DetectDateChanged(Platform::dword prevWall, Platform::dword wall)
    {
        const TimerThreadProfile profile = UpdateProfile();
        const int threshold = profile.dateChangeThresholdMs;
        // The signed difference is positive only for a step back: from 100000 to 94000 gives 6000,
        // above the default 5000, while from 100000 to 101000 gives -1000. A normal wrap from
        // 0xFFFFFFF0 to 0x10 gives -32 and is no date change.
        const bool changed = threshold > 0 && static_cast<std::int32_t>(prevWall - wall) > threshold;
        if (changed && profile.dateChangeCallback)
        {
            (*profile.dateChangeCallback)("TimerThread data changed; prev " + std::to_string(prevWall) + "; curr " +
                                       std::to_string(wall));
        }
    }

    void TimerThread::RemoveTimers(int count)
    {
        // All fired timers leave the list before one is listed again. A repeating timer put back
        // at once could become the front and be taken in place of one that has fired.
        std::vector<IMsgTimer*> fired;
        for (int i = 0; i < count; ++i)
        {
            ESS_ASSERT(!m_list.empty());
            fired.push_back(m_list.Front());
            m_list.Erase(fired.back());
        }

        const Platform::dword t = Now();
        for (IMsgTimer* timer : fired)
        {
            if (timer->TryRestart(t))
            {
                // The result is not needed: the timer thread itself is running here and looks at
                // the front before it sleeps.
                AddTimerToList(timer, t);
            }
        }
    }

    bool TimerThread::AddTimerToList(IMsgTimer* timer, Platform::dword t)
    {
        // The same tick serves for the remaining time and for the listing, so the due tick is
        // exactly t plus that time.
        return m_list.Insert(timer, t, timer->GetWaitTime(t));
    }

    Platform::dword TimerThread::ProcessWatchdog(Platform::dword now)
    {
        // Unsigned subtraction stays right across the tick's wrap. After 400 ms no probe is made
        // and 600 is returned as the wait.
        const Platform::dword elapsed = now - m_lastWatchdog;
        if (elapsed < WatchdogPeriodMs)
        {
            return WatchdogPeriodMs - elapsed;
        }
        // By index, the size read again after each user: a report may let
        // other code run.
        for (std::size_t i = 0; i < g_users.size(); ++i)
        {
            TimerThreadUser& user = *g_users[i];
            std::string text;
            if (user.MsgFreeze(now, text))
            {
                WatchdogForThread(text);
            }
        }
        // Set to this pass's tick, not moved on by one period: after a gap of 2500 ms there is one
        // probe, with no catching up.
        m_lastWatchdog = now;
        return WatchdogPeriodMs;
    }

    void TimerThread::WatchdogForThread(const std::string& text)
    {
        try
        {
            // ESS_HALT can leave by an exception from a hook. Only the suppressing type is caught,
            // and the pass then goes on to the next user.
            ESS_HALT(L"Watchdog for thread!! " + ESS::ToWide(text));
        }
        catch (const SuppressWatchdogException&)
        {
        }
    }
}
