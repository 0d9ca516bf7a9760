/*
 * Walks the display numbers and deletes one owner's leftover files where the X server has ended. A
 * lock of another user rules a display out first; then ServerGone decides by the lock's process
 * id, or by a trial connection when there is no lock. Each deletion checks that file's own owner
 * again, so a display may lose some files and keep others.
 */
#include "StaleDisplays.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

namespace RdpStack
{
    namespace fs = std::filesystem;

    namespace
    {
        std::optional<uid_t> OwnerOf(const fs::path& file)
        {
            struct stat st
            {
            };
            // lstat looks at a symbolic link itself, not its target; any failure gives no owner.
            if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
            return st.st_uid;
        }

        bool Runs(pid_t pid)
        {
            // Signal 0 delivers nothing and only tests for the process; EPERM means it exists but
            // may not be signalled.
            return ::kill(pid, 0) == 0 || errno == EPERM;
        }

        // Whether an X server accepts connections on the socket `file`.
        bool Listening(const fs::path& file)
        {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            // A path that does not fit with its terminator cannot be tested, so it counts as in
            // use.
            if (file.string().size() >= sizeof(addr.sun_path)) return true;
            std::strcpy(addr.sun_path, file.c_str());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return true;
            const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
            ::close(fd);
            return accepted;
        }

        // Whether the X server of a display is gone for good. A lock file
        // that cannot be read counts as in use.
        bool ServerGone(const fs::path& lock, const fs::path& socket)
        {
            if (!OwnerOf(lock)) return !OwnerOf(socket) || !Listening(socket);
            std::ifstream in(lock);
            long pid = 0;
            // For ids of 0 or below, kill would address process groups instead of one process.
            if (!(in >> pid) || pid <= 0) return false;
            return !Runs(static_cast<pid_t>(pid));
        }

        bool RemoveIfOwned(const fs::path& file, uid_t owner)
        {
            std::error_code ec;
            return OwnerOf(file) == owner && fs::remove(file, ec);
        }
    }

    int RemoveStaleSessionDisplays(uid_t owner, const DisplayFolders& folders)
    {
        int cleaned = 0;
        // The upper bound is included: 10 + 10 gives displays 10 to 20.
        for (int n = c_firstSessionDisplay; n <= c_firstSessionDisplay + c_maxSessions; ++n)
        {
            const fs::path lock = folders.locks / (".X" + std::to_string(n) + "-lock");
            const fs::path socket = folders.xSockets / ("X" + std::to_string(n));
            const std::optional<uid_t> lockOwner = OwnerOf(lock);
            if (lockOwner && lockOwner != owner) continue;
            if (!ServerGone(lock, socket)) continue;
            bool removed = RemoveIfOwned(lock, owner);
            // The call stands left of || so that an earlier removal does not skip it.
            removed = RemoveIfOwned(socket, owner) || removed;
            // The underscore keeps a name ending in "_110" from matching display 10.
            const std::string suffix = "_" + std::to_string(n);
            std::error_code ec;
            for (const fs::directory_entry& entry : fs::directory_iterator(folders.xrdpSockets, ec))
            {
                if (entry.path().filename().string().ends_with(suffix)) removed = RemoveIfOwned(entry.path(), owner) || removed;
            }
            if (removed) ++cleaned;
        }
        return cleaned;
    }
}
