/*
 * The constructor takes an inotify descriptor, a folder watch and an event descriptor in turn,
 * then starts the thread that uses them. That thread sleeps in poll on both descriptors, reads
 * event records in batches and has Dispatch turn each creation or deletion into an update for the
 * subscribers. The destructor wakes the thread, waits for it and then releases the descriptors.
 */
#include "Utils/FileSystemWatcher.h"

#include "Utils/ThreadRunFn.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Utils
{
    FileSystemWatcher::FileSystemWatcher(const std::string& path)
    {
        m_fd = inotify_init1(IN_CLOEXEC);
        // Each failed step returns with m_thread empty and the later descriptors still -1, so the
        // destructor skips the wake-up and closes only what was opened.
        if (m_fd < 0) return;

        m_watch = inotify_add_watch(m_fd, path.c_str(), IN_CREATE | IN_DELETE);
        if (m_watch < 0) return;

        m_wakeFd = eventfd(0, EFD_CLOEXEC);
        if (m_wakeFd < 0) return;

        // Started last, because the thread reads m_fd and m_wakeFd without a lock; both are set
        // before it runs and stay unchanged until it has ended.
        m_thread = CreateThreadRunFn([this] { StartWatch(m_fd); }, "FileSystemWatcher");
    }

    FileSystemWatcher::~FileSystemWatcher()
    {
        if (m_thread)
        {
            const std::uint64_t wake = 1;
            // The thread never reads this counter back, so the wake-up stays pending even if it
            // arrives while a batch is being dispatched.
            const ssize_t written = write(m_wakeFd, &wake, sizeof wake);
            (void)written;      // an event descriptor below its maximum takes the write
            m_thread.reset();
        }

        // The thread has ended: the descriptors are closed only now, so its
        // last read never meets a closed or reused descriptor.
        if (m_fd >= 0)
        {
            if (m_watch >= 0) inotify_rm_watch(m_fd, m_watch);
            close(m_fd);
        }
        if (m_wakeFd >= 0) close(m_wakeFd);
    }

    NotificationHandle FileSystemWatcher::Subscribe(boost::function<void (FileSystemUpdate)> fn)
    {
        return m_notification.CreateHandle(fn);
    }

    void FileSystemWatcher::OnFileSystemChanged(const FileSystemUpdate& update)
    {
        m_notification.NotifyAll(update);
    }

    void FileSystemWatcher::StartWatch(int fd)
    {
        // One read takes a whole batch of events.
        alignas(inotify_event) char buffer[0x8000];

        pollfd watched[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        while (true)
        {
            if (poll(watched, 2, -1) < 0)
            {
                if (errno == EINTR) continue;
                std::perror("poll");
                return;
            }
            // Tested before the inotify descriptor, so a stop wins over events still queued, which
            // are dropped.
            if (watched[1].revents != 0) return;    // the destructor's call
            if (watched[0].revents == 0) continue;

            const ssize_t size = read(fd, buffer, sizeof buffer);
            if (size < 0)
            {
                std::perror("read");
                return;
            }
            Dispatch(buffer, std::size_t(size));
        }
    }

    void FileSystemWatcher::Dispatch(const char* records, std::size_t size)
    {
        std::size_t offset = 0;
        while (offset + sizeof(inotify_event) <= size)
        {
            inotify_event event;
            std::memcpy(&event, records + offset, sizeof event);
            const char* name = records + offset + sizeof event;
            // Advanced before the checks below, so a skipped record cannot stall the loop. The
            // length includes the name's zero padding: a 16-byte header with len 16 moves the
            // offset from 0 to 32.
            offset += sizeof event + event.len;

            // A record without a name is the end of the watch (the folder is
            // gone or the watch removed); nothing to report.
            if (event.len == 0 || offset > size) continue;

            FileSystemUpdate update;
            const bool isDir = (event.mask & IN_ISDIR) != 0;
            if (event.mask & IN_CREATE)
            {
                update.type = isDir ? FileSystemUpdate::DirCreated : FileSystemUpdate::FileCreated;
            }
            else if (event.mask & IN_DELETE)
            {
                update.type = isDir ? FileSystemUpdate::DirDeleted : FileSystemUpdate::FileDeleted;
            }
            else
            {
                continue;
            }
            // Stops at the first zero byte, leaving the padding out of the name.
            update.name.assign(name, strnlen(name, event.len));
            OnFileSystemChanged(update);
        }
    }
}
