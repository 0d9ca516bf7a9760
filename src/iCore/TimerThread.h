#pragma once
// iCore::TimerThread: the one process-wide thread, "iCore::TimerThread", that
// drives every message timer. It keeps the started timers in one queue
// ordered by remaining time (iCore::TimerQueue), sleeps until the first is due (at most 1000 ms),
// lets each due timer post its event into its owner's message queue,
// re-arms repeating timers, and tells the date-change callback when the wall
// clock was set back. Timers and the watchdog run on the monotonic tick, so a
// system clock set back or forward neither fires a timer early nor holds it
// back: each fires once its interval has passed.
//
// iCore::TimerThreadUser: one member of every message thread. The first user
// creates the timer thread, the last one to go destroys it. The user also
// carries the progress counter and current message of its thread for the
// message watchdog (switched off: every thread registers with 0).
//
// The watchdog reads the current message's type name on the timer thread
// while the message thread runs on. The message thread clears the mark
// before it deletes the message, and with a watchdog set it clears it under
// the mark lock, under which the watchdog reads the name: the watchdog sees
// either no message or one that is not yet being deleted.
//
// Locking: one module-wide lock guards the timer thread's passes, every
// public operation, user registration and every call into a timer. Events
// are posted while it is held, so it comes before any message queue's lock:
// nothing may start, stop or destroy a timer while holding a queue lock.

#include "ESS/Exceptions.h"
#include "Platform/PlatformThread.h"
#include "Platform/PlatformTypes.h"
#include "Utils/MethodBindArg.h"
#include "Utils/Mutexed.h"
#include "iCore/ITimerManager.h"
#include "iCore/ModuleKey.h"
#include "iCore/TimerQueue.h"

#include <boost/optional.hpp>

#include <atomic>
#include <mutex>
#include <string>

namespace iCore
{
    class IMsgTimer;
    class MsgBase;
    class MsgObjectBase;
    class MsgThread;
    class TimerThread;

    // The longest a message may run before the watchdog reports its thread;
    // 0: no watchdog. A message thread reads it when it is made. The system
    // never changes it; a test may set a limit (returns the old value).
    int GetMaxMessageTimeMs();
    int SetMaxMessageTimeMs(int ms);
    // The default date-change callback; does nothing.
    void OnDateChange(std::string text);

    struct TimerThreadProfile
    {
        // Carried with the profile; nothing reads it.
        int reserved = 5;
        // A backward step of the wall clock larger than this many
        // milliseconds is a date change; 0 or less turns the detection off.
        int dateChangeThresholdMs = 5000;
        // Told of every date change; may be absent.
        boost::optional<Utils::MethodBindArg<std::string>> dateChangeCallback;
    };

    class TimerThreadUser
    {
    public:
        // Registers the user; the first registration creates the timer thread.
        explicit TimerThreadUser(int maxMessageTimeMs);
        // The last user destroys the timer thread.
        ~TimerThreadUser();
        TimerThreadUser(const TimerThreadUser&) = delete;
        TimerThreadUser& operator=(const TimerThreadUser&) = delete;

        TimerThread& GetTimerThread() const { return *m_timerThread; }

        // Called by the owning message thread around each message (MsgEnd
        // before the message is deleted) and when it goes idle.
        void MsgBegin(MsgBase* msg, ModuleKey)
        {
            // Release: the watchdog that reads the mark sees the message whole.
            m_currentMsg.store(msg, std::memory_order_release);
            Advance();
        }
        void MsgEnd(ModuleKey)
        {
            if (m_watched)
            {
                const std::lock_guard<std::mutex> lock(m_markMutex);
                m_currentMsg.store(nullptr, std::memory_order_relaxed);
            }
            else
            {
                m_currentMsg.store(nullptr, std::memory_order_relaxed);
            }
            Advance();
        }
        void Idle(ModuleKey)
        {
            m_currentMsg.store(nullptr, std::memory_order_relaxed);
            m_progress.store(0, std::memory_order_relaxed);
        }

    private:
        friend class TimerThread;

        // Unregisters; the last user destroys the timer thread, outside the
        // module lock.
        void FreeTimerThread();

        // Only the message thread writes the counter: no locked add.
        void Advance() { m_progress.store(m_progress.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

        // Watchdog probe (timer thread, module lock held): true once when the
        // thread has been stuck in one message longer than its maximum; text
        // then names the message type.
        bool MsgFreeze(Platform::dword now, std::string& text);

        std::atomic<int> m_progress;
        std::atomic<MsgBase*> m_currentMsg;
        // Whether the thread has a watchdog; then m_markMutex pairs the
        // clearing of the mark with the watchdog's read of the message.
        const bool m_watched;
        std::mutex m_markMutex;
        int m_lastSeen;
        Platform::dword m_since;
        int m_maxMessageTimeMs;
        TimerThread* m_timerThread;
    };

    class TimerThread : private Platform::Thread, public ITimerManager
    {
    public:
        // Thrown by an exception hook to let the watchdog go on after its
        // report instead of ending the process.
        class SuppressWatchdogException : public ESS::HookRethrow
        {
        public:
            using ESS::HookRethrow::HookRethrow;
        };

        // Use TimerThreadUser; the constructor starts the thread.
        TimerThread();
        ~TimerThread() override;

        void TimerStart(IMsgTimer* timer, Platform::dword intervalMs, bool repeat) override;
        void TimerStop(IMsgTimer* timer) override;

        // Lets every started timer check that its event does not target the
        // destroyed object; the list is not changed.
        void RemoveTimersFor(MsgObjectBase* object);
        // Removes every timer whose owner lives on `thread`; returns how many.
        int ThreadStopped(MsgThread& thread);

        void SetProfile(const TimerThreadProfile& profile);
        static TimerThreadProfile GetDefaultProfile();

        // Asks the loop to end (and waits for the thread to end).
        void Break();
        void BreakAndWait();

    private:
        friend class TimerThreadUser;

        void run() override;
        // Break with the module lock held.
        void BreakLocked();
        void ThreadBodyLoop();
        // The firing step of a pass: fires the due timers at the front,
        // re-arms the repeating ones; returns the front timer's remaining
        // time, or 0xFFFFFFFF for an empty list.
        Platform::dword ProcessTimersList(Platform::dword now);
        // The profile a pass works on: a fresh copy.
        TimerThreadProfile UpdateProfile() const;
        // Tells the callback when the wall tick went back by more than the
        // threshold between two passes.
        void DetectDateChanged(Platform::dword prevWall, Platform::dword wall);
        // Unlists the `count` fired timers at the front (fatal when fewer
        // are listed) and lists again, in firing order, those that repeat.
        void RemoveTimers(int count);
        // Lists the timer by its remaining time at tick t; true when it
        // became the front one.
        bool AddTimerToList(IMsgTimer* timer, Platform::dword t);
        // TimerStop without the lock and the wake-up.
        void StopTimer(IMsgTimer* timer);
        Platform::dword ProcessWatchdog(Platform::dword now);
        // Reports a thread stuck in one message: fatal, unless an exception
        // hook suppresses it with SuppressWatchdogException.
        void WatchdogForThread(const std::string& text);

        TimerThreadProfile m_profile;
        TimerQueue m_list;
        std::atomic<bool> m_break;
        Platform::dword m_lastWatchdog;
    };
}
