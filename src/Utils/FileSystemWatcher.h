#pragma once
// Utils::FileSystemWatcher: watches one folder (not its subfolders) with
// inotify and tells its subscribers each time an entry is created in it or
// removed from it. Renames, moves and writes are not reported.
//
// Threads: the creator's thread constructs, subscribes, releases handles and
// destroys; the watcher's own thread, "FileSystemWatcher", reads the kernel's
// events and calls the subscribers, in subscription order, one update at a
// time. A mutex guards the subscriber list, so subscribing and releasing may
// happen while updates are delivered: a release waits until the update being
// delivered has reached every subscriber. A subscriber therefore must not
// wait for the creator's thread, and must not subscribe or release a handle
// itself (fatal). An exception escaping a subscriber ends the process.
//
// The destructor wakes the thread through an event descriptor of its own and
// waits for it before it closes anything, so it also stops a watcher whose
// folder is gone. When inotify or the watch is not available the watcher is
// inert: it accepts subscriptions and never reports anything.
//
// The thread refers to the watcher by address: never copied or moved.

#include "Utils/IBasicInterface.h"
#include "Utils/Notification.h"

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

#include <memory>
#include <string>

namespace Utils
{
    struct FileSystemUpdate
    {
        enum Type
        {
            FileCreated = 0,
            FileDeleted = 1,
            DirCreated = 2,
            DirDeleted = 3,
        };

        Type type;
        std::string name;   // relative to the watched folder, in the file system's bytes
    };

    class FileSystemWatcher : boost::noncopyable
    {
    public:
        explicit FileSystemWatcher(const std::string& path);
        ~FileSystemWatcher();

        // fn gets every update while the handle is kept.
        NotificationHandle Subscribe(boost::function<void (FileSystemUpdate)> fn);

        // Hands a copy of update to every subscriber.
        void OnFileSystemChanged(const FileSystemUpdate& update);

    private:
        // The thread's body: reads fd until the destructor wakes it or a read
        // fails.
        void StartWatch(int fd);

        // Reports the records of one read.
        void Dispatch(const char* records, std::size_t size);

        Notification<FileSystemUpdate, details::NotificationStrategyThreadSafe> m_notification;
        std::unique_ptr<IVirtualDestroy> m_thread;      // empty when inert
        int m_fd = -1;          // the inotify descriptor
        int m_watch = -1;       // the watch of the folder
        int m_wakeFd = -1;      // signalled by the destructor
    };
}
