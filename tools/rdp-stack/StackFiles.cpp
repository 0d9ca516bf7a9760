/*
 * Prepares what the stack's daemons and client need on the machine before they start: two free
 * ports, the test user, the server's configuration, a socket folder and the link to the plug-in.
 * The Stack constructor takes the ports before it writes the files, because the ini texts carry
 * the numbers. StartServer repeats both steps before another attempt, so the writing must also
 * work on a folder already filled. SessionFile ties the rest together: the session script writes
 * it, Stack::WaitSession reads it, and its folder also receives the channel server's log.
 */
#include "StackFiles.h"

#include "StaleDisplays.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace RdpStack
{
    namespace fs = std::filesystem;

    namespace
    {
        void Write(const fs::path& file, const std::string& text, fs::perms perms = fs::perms(0644))
        {
            std::ofstream out(file, std::ios::trunc);
            out << text;
            if (!out) throw std::runtime_error("cannot write " + file.string());
            out.close();
            // Set after the write, so the mode does not depend on the umask.
            fs::permissions(file, perms);
        }

        // `input` reaches the command on its standard input. pclose waits for the command to end,
        // and a status other than 0 throws.
        void Run(const std::string& command, const std::string& input = "")
        {
            std::FILE* pipe = ::popen(command.c_str(), "w");
            if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
            std::fputs(input.c_str(), pipe);
            if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
        }

        std::string XrdpIni(const fs::path& run, int port)
        {
            // autorun names the [Xvnc] section at the end, so the two must change together.
            return "[Globals]\n"
                   "ini_version=1\n"
                   "fork=false\n"
                   "port=tcp://127.0.0.1:" + std::to_string(port) + "\n"
                   "security_layer=tls\n"
                   "crypt_level=high\n"
                   "certificate=" + (run / "etc" / "cert.pem").string() + "\n"
                   "key_file=" + (run / "etc" / "key.pem").string() + "\n"
                   "autorun=Xvnc\n"
                   "allow_channels=true\n"
                   "max_bpp=24\n"
                   "[Logging]\n"
                   "LogFile=" + (run / "xrdp.log").string() + "\n"
                   "LogLevel=DEBUG\n"
                   "EnableSyslog=false\n"
                   "[Channels]\n"
                   "TxKoVCh=true\n"
                   "[Xvnc]\n"
                   "name=Xvnc\n"
                   "lib=libvnc.so\n"
                   "username=ask\n"
                   "password=ask\n"
                   "ip=127.0.0.1\n"
                   "port=-1\n";
        }

        std::string SesmanIni(const fs::path& run, int port)
        {
            // A session outlives its client: disconnected sessions are neither killed nor timed
            // out, so the end of session.sh is what ends one. WaitSessionEnded looks for that end
            // in the sesman.log named here.
            return "[Globals]\n"
                   "ListenAddress=127.0.0.1\n"
                   "ListenPort=" + std::to_string(port) + "\n"
                   "EnableUserWindowManager=false\n"
                   "DefaultWindowManager=" + (run / "session.sh").string() + "\n"
                   "ReconnectScript=/bin/true\n"
                   "[Security]\n"
                   "AllowRootLogin=false\n"
                   "MaxLoginRetry=4\n"
                   "AlwaysGroupCheck=false\n"
                   "[Sessions]\n"
                   "X11DisplayOffset=" + std::to_string(c_firstSessionDisplay) + "\n"
                   "MaxSessions=" + std::to_string(c_maxSessions) + "\n"
                   "KillDisconnected=false\n"
                   "DisconnectedTimeLimit=0\n"
                   "IdleTimeLimit=0\n"
                   "Policy=Default\n"
                   "[Logging]\n"
                   "LogFile=" + (run / "sesman.log").string() + "\n"
                   "LogLevel=DEBUG\n"
                   "EnableSyslog=false\n"
                   "[Xvnc]\n"
                   "param=Xvnc\n"
                   "param=-bs\n"
                   "param=-nolisten\n"
                   "param=tcp\n"
                   "param=-localhost\n"
                   "param=-dpi\n"
                   "param=96\n"
                   "[SessionVariables]\n"
                   "CHANSRV_LOG_PATH=" + SessionFile(run).parent_path().string() + "\n"
                   "[Chansrv]\n"
                   "EnableFuseMount=false\n"
                   "[ChansrvLogging]\n"
                   "LogLevel=DEBUG\n"
                   "EnableSyslog=false\n";
        }

        // The desktop session: it announces itself, then lives until it is
        // ended; its end is the user's log-off.
        std::string SessionScript(const fs::path& run)
        {
            const std::string file = SessionFile(run).string();
            // The rename shows WaitSession either no file or a whole line, such as "4711 :10".
            // exec keeps the announced id for sleep, so the SIGTERM of EndSession hits the process
            // that holds the session open.
            return "#!/bin/sh\n"
                   "printf '%s %s\\n' \"$$\" \"$DISPLAY\" > '" + file + ".tmp'\n"
                   "mv '" + file + ".tmp' '" + file + "'\n"
                   "exec sleep infinity\n";
        }
    }

    ServerPorts FreeServerPorts()
    {
        // Both sockets stay bound until both ports are known, so that the two
        // differ.
        int fds[2] = {-1, -1};
        int ports[2] = {0, 0};
        bool ok = true;
        for (int i = 0; i < 2 && ok; ++i)
        {
            fds[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // The port stays 0, which lets the kernel pick a free one; getsockname then tells
            // which.
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof(addr);
            ok = fds[i] >= 0 && ::bind(fds[i], reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                 ::getsockname(fds[i], reinterpret_cast<sockaddr*>(&addr), &len) == 0;
            ports[i] = ntohs(addr.sin_port);
        }
        for (int fd : fds)
        {
            if (fd >= 0) ::close(fd);
        }
        if (!ok) throw std::runtime_error("no free port on 127.0.0.1");
        return {ports[0], ports[1]};
    }

    void EnsureTestUser(const std::string& password)
    {
        if (::getpwnam(c_testUser) == nullptr)
        {
            Run(std::string("useradd --create-home --shell /bin/sh ") + c_testUser);
        }
        // The user survives between runs but the password is new for each Stack, so it is set even
        // when the user exists. Passing it as input keeps it off the command line.
        Run("chpasswd", std::string(c_testUser) + ":" + password + "\n");
    }

    void WriteServerFiles(const fs::path& run, const ServerPorts& ports)
    {
        // The session runs as the test user, who must be able to pass through the run folder to
        // session.sh and share.
        fs::permissions(run, fs::perms(0755));
        const fs::path etc = run / "etc";
        fs::create_directories(etc);
        // xrdp reads its keys and keyboard maps from its configuration folder.
        for (const fs::directory_entry& entry : fs::directory_iterator("/etc/xrdp"))
        {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".pem") || name.starts_with("km-") || name == "rsakeys.ini" ||
                name == "xrdp_keyboard.ini")
            {
                // Overwriting matters on a second call for the same folder, where copy_file would
                // otherwise throw.
                fs::copy_file(entry.path(), etc / name, fs::copy_options::overwrite_existing);
            }
        }
        Write(etc / "xrdp.ini", XrdpIni(run, ports.xrdp));
        Write(etc / "sesman.ini", SesmanIni(run, ports.sesman));
        Write(run / "session.sh", SessionScript(run), fs::perms(0755));
        fs::create_directories(run / "share");
        // The test user's session creates its files here, hence writable by all; the sticky bit
        // stops users from removing each other's files.
        fs::permissions(run / "share", fs::perms(01777));
    }

    fs::path SessionFile(const fs::path& run)
    {
        return run / "share" / "session";
    }

    fs::path ChannelServerLog(const fs::path& run, const std::string& display)
    {
        // ":10" or ":10.0" (with the screen): the display's number.
        const std::string number = display.substr(0, display.find('.')).substr(display.rfind(':', 0) == 0 ? 1 : 0);
        // ":10.0" is cut at the dot to ":10", then loses its colon: xrdp-chansrv.10.log. A plain
        // "10" gives the same name.
        return SessionFile(run).parent_path() / ("xrdp-chansrv." + number + ".log");
    }

    void EnsureSocketFolder()
    {
        const fs::path folder = "/run/xrdp/sockdir";
        // A folder that already exists keeps its owner and mode.
        if (fs::exists(folder)) return;
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(03777));
    }

    void LinkAddin(const fs::path& plugin)
    {
        fs::create_directories(c_addinFolder);
        const fs::path link = fs::path(c_addinFolder) / (std::string("lib") + c_channelName + "-client.so");
        const fs::path fresh = link.string() + ".new";
        // A link left by an interrupted run would make create_symlink fail.
        fs::remove(fresh);
        // Absolute, because a relative target would be resolved from the add-in folder.
        fs::create_symlink(fs::absolute(plugin), fresh);
        // The rename replaces an earlier link in one step, so the name is at no moment missing.
        fs::rename(fresh, link);
    }
}
