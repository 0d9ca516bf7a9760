// The semaphore behind Platform::NamedMutexEx: a POSIX named semaphore of
// value 1, created exclusively by the mutex's creator and removed by it.

#include "Platform/NamedMutexEx.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTime.h"
#include "Utils/DebugLogFile.h"
#include "Utils/StringUtils.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>

namespace
{
    using Platform::dword;

    // The constructor either yields an open semaphore or throws, so m_sem is valid from then until
    // Close.
    class Impl : public Platform::NamedMutexEx::IMtxLock
    {
    public:
        Impl(const std::string& name, Platform::NamedMutexMode mode)
            : m_name(PrepareName(name)), m_mode(mode)
        {
            if (m_mode != Platform::c_createNamedMutex)
            {
                // Without O_CREAT this opens only a semaphore that exists already; when there is
                // none, it fails with ENOENT.
                m_sem = sem_open(m_name.c_str(), O_EXCL);
                // A throw from the constructor means that the destructor does not run, so Close
                // never sees SEM_FAILED here nor unlinks a name that this object did not create.
                if (m_sem == SEM_FAILED) ThrowError("can't open");
                return;
            }
            // With the value 1, the first Lock takes it to 0 and the next one waits for a post.
            m_sem = sem_open(m_name.c_str(), O_CREAT | O_EXCL, 0644, 1);
            if (m_sem == SEM_FAILED)
            {
                // An existing semaphore belongs to its creator: leave it alone.
                ThrowError(errno == EEXIST ? "already created" : "can't create");
            }
        }

        ~Impl() override
        {
            Close();
        }

        bool Lock() override
        {
            // A semaphore knows no owner: a thread that locks again without unlocking waits for
            // itself.
            ESS_ASSERT(m_sem != SEM_FAILED);
            // A signal handled on this thread interrupts the wait (EINTR):
            // that is no failure to lock, so wait again.
            while (sem_wait(m_sem) != 0)
            {
                if (errno != EINTR)
                {
                    DebugLine("can't lock");
                    return false;
                }
            }
            return true;
        }

        bool TimedLock(dword ms) override
        {
            ESS_ASSERT(m_sem != SEM_FAILED);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // Computed once, before the loop, so waits cut short by signals do not add up to more
            // than ms. The monotonic clock keeps the deadline unmoved when the system time is set.
            const timespec deadline = Platform::AddMilliseconds(now, ms);
            for (;;)
            {
                if (sem_clockwait(m_sem, CLOCK_MONOTONIC, &deadline) == 0) return true;
                // A timeout is an ordinary result and is not logged. The caller gets the same
                // false for a failed wait, which only the log tells apart.
                if (errno == ETIMEDOUT) return false;
                if (errno != EINTR)
                {
                    DebugLine("can't lock");
                    return false;
                }
            }
        }

        bool Unlock() override
        {
            ESS_ASSERT(m_sem != SEM_FAILED);
            // Call it once for each successful Lock: a further post would raise the value to 2 and
            // let two holders in together.
            if (sem_post(m_sem) != 0)
            {
                DebugLine("can't unlock");
                return false;
            }
            return true;
        }

    private:
        void Close()
        {
            ESS_ASSERT(m_sem != SEM_FAILED);
            if (sem_close(m_sem) != 0)
            {
                DebugLine("Cannot close");
                return;
            }
            m_sem = SEM_FAILED;
            // Only the creator removes the name. Those who still have the semaphore open go on
            // using it, while a later creator of the same name gets a new one.
            if (m_mode == Platform::c_createNamedMutex && sem_unlink(m_name.c_str()) != 0)
            {
                DebugLine("Cannot unlink");
            }
        }

        std::string PrepareName(const std::string& name) const
        {
            ESS_ASSERT(!name.empty());
            // "abc" becomes "/abc" and "/abc" stays as it is; "a/b" becomes "/a/b", whose second
            // slash is found at position 2 and refused.
            const std::string prepared = (name[0] == '/') ? name : "/" + name;
            if (prepared.find('/', 1) != std::string::npos)
            {
                // The refusal is ours, not the system's: name the reason that
                // strerror gives for a bad argument.
                errno = EINVAL;
                // This runs while m_name is being initialised, so the name is passed along instead
                // of being read from the member.
                ThrowError("Name mustn't contain '/' character after leading one", prepared);
            }
            return prepared;
        }

        std::string ErrorText(const std::string& what, const std::string& name) const
        {
            // Reads errno, so callers must get here before another call can change it.
            return fmt::format("Error in NamedMutexEx '{}' {}: {}", name, what, std::strerror(errno));
        }

        [[noreturn]] void ThrowError(const std::string& what) const
        {
            ThrowError(what, m_name);
        }

        [[noreturn]] void ThrowError(const std::string& what, const std::string& name) const
        {
            ESS_THROW(ESS::Exception, Utils::LocaleStringToUnicode(ErrorText(what, name)));
        }

        void DebugLine(const std::string& what) const
        {
            Utils::DebugLogFile::Write(ErrorText(what, m_name), true);
        }

        const std::string m_name;
        const Platform::NamedMutexMode m_mode;
        sem_t* m_sem = SEM_FAILED;
    };
}

namespace Platform
{
    std::unique_ptr<NamedMutexEx::IMtxLock> NamedMutexEx::CreateNamedMutex(const std::string& name,
                                                                           NamedMutexMode mode)
    {
        // A failure leaves as an exception from the constructor, never as a null pointer.
        return std::make_unique<Impl>(name, mode);
    }
}
