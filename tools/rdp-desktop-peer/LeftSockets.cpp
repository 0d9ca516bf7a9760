/*
 * Finds sockets by walking the process's own descriptor table and asking the kernel for each one's
 * peer address. The caller takes a set before an attempt and hands it back afterwards, and what
 * has appeared since is closed. No state is kept here between the two calls.
 */
#include "LeftSockets.h"

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace RdpDesktopPeer
{
    namespace
    {
        // The library names a session's channel server socket so.
        constexpr std::string_view c_channelServerPrefix = "xrdpapi_";

        bool ConnectedToAChannelServer(int fd)
        {
            sockaddr_un peer{};
            socklen_t size = sizeof(peer);
            // Files, pipes and unconnected sockets fail getpeername and drop out here.
            if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sun_family != AF_UNIX)
            {
                return false;
            }
            const std::size_t offset = offsetof(sockaddr_un, sun_path);
            // An unnamed peer returns only the family, so the path length is 0 and the prefix
            // cannot match.
            const std::size_t pathSize = size > offset ? size - offset : 0;
            const std::string_view path(peer.sun_path, strnlen(peer.sun_path, pathSize));
            const std::size_t slash = path.rfind('/');
            // "/a/b/xrdpapi_10" is compared as "xrdpapi_10".
            const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
            return name.starts_with(c_channelServerPrefix);
        }
    }

    std::set<int> ChannelServerSockets()
    {
        std::set<int> sockets;
        std::error_code ec;
        // With `ec`, a directory that cannot be opened gives an empty set instead of throwing.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec))
        {
            int fd = -1;
            try
            {
                fd = std::stoi(entry.path().filename().string());
            }
            catch (const std::exception&)
            {
                continue;
            }
            if (ConnectedToAChannelServer(fd)) sockets.insert(fd);
        }
        return sockets;
    }

    int CloseChannelServerSocketsBut(const std::set<int>& before)
    {
        int closed = 0;
        // The set is complete before the first close, so closing cannot disturb the directory
        // walk.
        for (const int fd : ChannelServerSockets())
        {
            // With {5} before and {5, 9} now, only 9 is closed and 1 returned.
            if (before.contains(fd)) continue;
            ::close(fd);
            ++closed;
        }
        return closed;
    }
}
