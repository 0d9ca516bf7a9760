#pragma once
// RdpStack's clean-up of session displays that killed runs left behind. The
// session manager hands out the first display from :10 on whose X lock file,
// X socket and channel-server sockets are all absent; an Xvnc that was killed
// leaves them, and after a few killed runs no display is left. Before a run
// the stack removes what sessions of its own test user left: only files
// that belong to that user, and only for a display whose X server no longer
// runs. A display in use, or files of any other user, are left alone.
//
// Plain functions; they need root.

#include <sys/types.h>

#include <filesystem>

namespace RdpStack
{
    // The displays the session manager may hand out: c_firstSessionDisplay
    // and the c_maxSessions after it.
    inline constexpr int c_firstSessionDisplay = 10;
    inline constexpr int c_maxSessions = 10;

    // Where a display's files live: the X lock files and the folder of X
    // sockets, and xrdp's socket folder (channel server, its library).
    struct DisplayFolders
    {
        std::filesystem::path locks = "/tmp";
        std::filesystem::path xSockets = "/tmp/.X11-unix";
        std::filesystem::path xrdpSockets = "/run/xrdp/sockdir";
    };

    // For each display the session manager may hand out, whose X server is
    // gone (its lock file names no running process, or there is no lock file
    // and nothing listens on its X socket): removes the lock file, the X
    // socket and the xrdp sockets of that display ("..._<n>") that belong to
    // `owner`. Returns the displays it cleaned.
    int RemoveStaleSessionDisplays(uid_t owner, const DisplayFolders& folders = {});
}
