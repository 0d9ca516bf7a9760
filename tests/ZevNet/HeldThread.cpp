/*
 * Parks a running thread inside a signal handler until a byte arrives through a pipe. The
 * constructor opens the pipe, installs the handler and signals the thread twice: the first signal
 * learns its task id, the second, sent once the thread waits on a futex, makes the handler block.
 * The destructor writes the byte and waits for the handler to finish. Handler and object share the
 * process-wide atomics, so two holds at once would disturb each other.
 */
#include "HeldThread.h"

#include "Support/WaitUntil.h"
#include "Utils/ThreadNames.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace NetTest
{
    namespace
    {
        // Shared with the signal handler.
        std::atomic<pid_t> g_taskId{0};
        std::atomic<bool> g_hold{false};
        std::atomic<bool> g_holding{false};
        std::atomic<int> g_releaseFd{-1};

        // A function and not a constant, since SIGRTMIN is a value the C library supplies at run
        // time.
        int HoldSignal()
        {
            return SIGRTMIN + 3;
        }

        // Tells which task the thread is; when asked to, waits for the
        // release there.
        void OnHoldSignal(int)
        {
            // The handler may interrupt code that is about to look at errno, so the old value is
            // put back at the end.
            const int saved = errno;
            g_taskId = static_cast<pid_t>(syscall(SYS_gettid));
            if (g_hold)
            {
                g_holding = true;
                char byte = 0;
                // The read blocks until the destructor's byte comes; an interruption by another
                // signal starts it again.
                while (read(g_releaseFd, &byte, 1) < 0 && errno == EINTR)
                {
                }
                g_holding = false;
            }
            errno = saved;
        }

        // The thread whose registered name begins with namePrefix, from the
        // registry's listing ("<id>: <name>" a line).
        bool FindThread(const std::string& namePrefix, pthread_t& thread)
        {
            std::istringstream listing(Utils::ThreadNames::Instance().OwnInfo());
            for (std::string line; std::getline(listing, line);)
            {
                const std::size_t colon = line.find(": ");
                if (colon == std::string::npos || line.compare(colon + 2, namePrefix.size(), namePrefix) != 0) continue;
                thread = static_cast<pthread_t>(std::stoull(line.substr(0, colon)));
                return true;
            }
            return false;
        }

        // Blocked on a futex: the system call it is in is number 202.
        bool WaitsOnFutex(pid_t task)
        {
            std::string call;
            std::getline(std::ifstream("/proc/self/task/" + std::to_string(task) + "/syscall"), call);
            // The space after the number keeps 202 from matching a longer number that begins with
            // it.
            return call.rfind(std::to_string(SYS_futex) + " ", 0) == 0;
        }
    }

    HeldThread::HeldThread(const std::string& namePrefix)
    {
        // If the pipe fails, the descriptors stay -1, and the destructor has nothing to undo.
        if (pipe(m_release) != 0) return;
        g_releaseFd = m_release[0];
        struct sigaction action = {};
        action.sa_handler = OnHoldSignal;
        sigemptyset(&action.sa_mask);
        sigaction(HoldSignal(), &action, nullptr);
        m_held = Hold(namePrefix);
    }

    bool HeldThread::Hold(const std::string& namePrefix)
    {
        pthread_t thread{};
        if (!FindThread(namePrefix, thread)) return false;
        // First only its task id, then, once it waits for work, the hold.
        g_taskId = 0;
        // With g_hold false the handler reports the task id and returns at once.
        g_hold = false;
        if (pthread_kill(thread, HoldSignal()) != 0 || !TestSupport::WaitUntil([] { return g_taskId != 0; }))
        {
            return false;
        }
        const pid_t task = g_taskId;
        if (!TestSupport::WaitUntil([task] { return WaitsOnFutex(task); })) return false;
        g_hold = true;
        return pthread_kill(thread, HoldSignal()) == 0 && TestSupport::WaitUntil([] { return g_holding.load(); });
    }

    HeldThread::~HeldThread()
    {
        if (m_release[1] < 0) return;
        const char byte = 0;
        if (write(m_release[1], &byte, 1) == 1 && m_held)
        {
            // The pipe is closed after this wait, as the handler reads from it until released.
            EXPECT_TRUE(TestSupport::WaitUntil([] { return !g_holding; }));
        }
        g_releaseFd = -1;
        close(m_release[0]);
        close(m_release[1]);
    }
}
