// RdpStack::RemoveStaleSessionDisplays: what a killed session of the test
// user left goes, so that the session manager finds a display again; a
// display whose X server still runs, files of another user, and displays the
// session manager never hands out stay as they are. Files are made in a
// folder of the test, owned by two users other than root (needs root).

#include "StaleDisplays.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    namespace fs = std::filesystem;

    constexpr uid_t c_user = 54321;   // the test user's files
    constexpr uid_t c_other = 54322;  // another user's

    // The id of a process that has ended and been reaped.
    pid_t EndedPid()
    {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return pid;
    }

    // A Unix socket at `path` that accepts connections while the object
    // lives, as a running X server's.
    class Listener
    {
    public:
        explicit Listener(const fs::path& path) : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
        {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            if (path.native().size() >= sizeof(addr.sun_path))
            {
                ::close(m_fd);
                throw std::runtime_error("socket path too long: " + path.string());
            }
            std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
            if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
                ::listen(m_fd, 1) != 0)
            {
                throw std::runtime_error("cannot listen on " + path.string());
            }
        }
        ~Listener() { ::close(m_fd); }

        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;

    private:
        int m_fd;
    };

    class StaleDisplays : public testing::Test
    {
    protected:
        void SetUp() override
        {
            if (::geteuid() != 0) GTEST_SKIP() << "files of other users need root";
            // The folder holds Unix sockets, whose path takes at most 107
            // bytes: it lies under the system's temporary folder, not under
            // TMPDIR, which may be as long as the checkout's path.
            std::string pattern = (fs::path(P_tmpdir) / "rdp-stack-displays-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
            root = pattern;
            folders = {root / "tmp", root / "x11", root / "sockdir"};
            for (const fs::path& f : {folders.locks, folders.xSockets, folders.xrdpSockets}) fs::create_directories(f);
        }
        void TearDown() override
        {
            if (!root.empty()) fs::remove_all(root);
        }

        fs::path Lock(int n) const { return folders.locks / (".X" + std::to_string(n) + "-lock"); }
        fs::path Socket(int n) const { return folders.xSockets / ("X" + std::to_string(n)); }
        std::vector<fs::path> XrdpSockets(int n) const
        {
            const std::string s = std::to_string(n);
            return {folders.xrdpSockets / ("xrdp_chansrv_socket_" + s), folders.xrdpSockets / ("xrdpapi_" + s)};
        }

        static void Make(const fs::path& file, const std::string& text, uid_t owner)
        {
            std::ofstream(file) << text;
            if (::lchown(file.c_str(), owner, owner) != 0) throw std::runtime_error("lchown " + file.string());
        }

        // An X server's files for display `n` as a killed one leaves them;
        // `lockText` empty: no lock file.
        void MakeDisplay(int n, const std::string& lockText, uid_t owner) const
        {
            if (!lockText.empty()) Make(Lock(n), lockText, owner);
            Make(Socket(n), "", owner);
            for (const fs::path& s : XrdpSockets(n)) Make(s, "", owner);
        }

        // Every file of display `n`, and whether it is there.
        std::vector<bool> Present(int n) const
        {
            std::vector<bool> present = {fs::exists(Lock(n)), fs::exists(Socket(n))};
            for (const fs::path& s : XrdpSockets(n)) present.push_back(fs::exists(s));
            return present;
        }

        fs::path root;
        RdpStack::DisplayFolders folders;
    };

    TEST_F(StaleDisplays, OnlyTheTestUsersFilesOfADisplayWhoseServerIsGoneAreRemoved)
    {
        const std::string dead = std::to_string(EndedPid()) + "\n";
        const std::string alive = std::to_string(::getpid()) + "\n";
        struct Case
        {
            const char* name;
            int display;
            std::string lockText;  // empty: no lock file
            uid_t owner;
            bool removed;
        };
        const Case cases[] = {
            {"the test user's, its server killed", 10, dead, c_user, true},
            {"the last display handed out", 20, dead, c_user, true},
            {"the test user's, its server running", 11, alive, c_user, false},
            {"another user's, its server killed", 12, dead, c_other, false},
            {"a lock file that names no process", 13, "garbage\n", c_user, false},
            {"no lock file, nothing listening", 14, "", c_user, true},
            {"below the displays handed out", 9, dead, c_user, false},
            {"above the displays handed out", 21, dead, c_user, false},
        };
        for (const Case& c : cases) MakeDisplay(c.display, c.lockText, c.owner);
        // A socket without a lock file on which an X server still listens.
        const Listener listening(Socket(15));
        ASSERT_EQ(::lchown(Socket(15).c_str(), c_user, c_user), 0);
        for (const fs::path& s : XrdpSockets(15)) Make(s, "", c_user);

        EXPECT_EQ(RdpStack::RemoveStaleSessionDisplays(c_user, folders), 3);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(Present(c.display), std::vector<bool>(4, !c.removed));
        }
        EXPECT_TRUE(fs::exists(Socket(15)));
        for (const fs::path& s : XrdpSockets(15)) EXPECT_TRUE(fs::exists(s));
    }

    // Where the test user's stale display holds a file of another user (a
    // socket of the same display, made by someone else), only the test
    // user's own files go.
    TEST_F(StaleDisplays, AnotherUsersFileOfAStaleDisplayStays)
    {
        MakeDisplay(16, std::to_string(EndedPid()) + "\n", c_user);
        fs::remove(Socket(16));
        Make(Socket(16), "", c_other);

        EXPECT_EQ(RdpStack::RemoveStaleSessionDisplays(c_user, folders), 1);
        EXPECT_EQ(Present(16), (std::vector<bool>{false, true, false, false}));
    }
}
