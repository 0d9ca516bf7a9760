// RdpDesktopPeer::CloseChannelServerSocketsBut: after a channel open that
// failed, the sockets connected to a session's channel server that were not
// open before it are closed; those open before, and sockets connected
// elsewhere, stay. The servers are Unix sockets in a folder of the test.

#include "LeftSockets.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace
{
    namespace fs = std::filesystem;

    sockaddr_un Address(const fs::path& path)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.native().size() >= sizeof(addr.sun_path)) throw std::runtime_error("path too long: " + path.string());
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        return addr;
    }

    // A descriptor closed when the object goes (unless the code under test
    // closed it first, which the test then knows).
    struct Fd
    {
        explicit Fd(int value) : fd(value)
        {
            if (fd < 0) throw std::runtime_error("socket");
        }
        ~Fd()
        {
            if (fd >= 0) ::close(fd);
        }
        Fd(const Fd&) = delete;
        Fd& operator=(const Fd&) = delete;
        int fd;
    };

    bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

    class LeftSockets : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // Unix socket paths take at most 107 bytes: the folder lies under
            // the system's temporary folder, not under TMPDIR.
            std::string pattern = (fs::path(P_tmpdir) / "rdp-desktop-peer-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
            root = pattern;
        }
        void TearDown() override
        {
            if (!root.empty()) fs::remove_all(root);
        }

        // A socket listening at `name` in the test's folder.
        int Listen(const std::string& name) const
        {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un addr = Address(root / name);
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
                ::listen(fd, 8) != 0)
            {
                throw std::runtime_error("cannot listen on " + name);
            }
            return fd;
        }
        // A socket connected to `name` in the test's folder.
        int Connect(const std::string& name) const
        {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un addr = Address(root / name);
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0)
            {
                throw std::runtime_error("cannot connect to " + name);
            }
            return fd;
        }

        fs::path root;
    };
}

TEST_F(LeftSockets, AFailedOpenLeavesNoSocketToTheChannelServer)
{
    const Fd server(Listen("xrdpapi_10"));
    const Fd elsewhere(Listen("X10"));
    Fd open(Connect("xrdpapi_10"));  // a channel that is open
    EXPECT_EQ(RdpDesktopPeer::ChannelServerSockets(), std::set<int>{open.fd});

    const std::set<int> before = RdpDesktopPeer::ChannelServerSockets();
    Fd left(Connect("xrdpapi_10"));  // what the failed open left
    Fd other(Connect("X10"));
    Fd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(RdpDesktopPeer::ChannelServerSockets(), (std::set<int>{open.fd, left.fd}));

    EXPECT_EQ(RdpDesktopPeer::CloseChannelServerSocketsBut(before), 1);
    EXPECT_FALSE(IsOpen(left.fd)) << "the socket the failed open left is closed";
    if (!IsOpen(left.fd)) left.fd = -1;
    EXPECT_TRUE(IsOpen(open.fd)) << "the open channel stays";
    EXPECT_TRUE(IsOpen(other.fd)) << "a socket connected elsewhere stays";
    EXPECT_TRUE(IsOpen(server.fd) && IsOpen(listening.fd));
    EXPECT_EQ(RdpDesktopPeer::CloseChannelServerSocketsBut(before), 0) << "nothing more to close";
}
