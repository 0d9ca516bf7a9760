/*
 * Asks the system for the user's home directory and runs outside programs to set the clock or
 * restart the machine. The date change goes through RunAndWait without a shell, while the reboot
 * goes through one.
 */
#include "Platform/PlatformSystem.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/ExeName.h"

#include <QDateTime>

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
    // Runs the program with one argument, without a shell: no character of
    // the path or the argument is interpreted. Waits for its end.
    void RunAndWait(const std::string& program, const std::string& arg)
    {
        // execve wants writable argument strings, so the constants are copied; the copies outlive
        // the call because they belong to this frame.
        std::string programCopy = program;
        std::string argCopy = arg;
        char* argv[] = {programCopy.data(), argCopy.data(), nullptr};

        const pid_t pid = fork();
        if (pid == 0)
        {
            execve(argv[0], argv, environ);
            // Reached only when execve fails. _exit skips the exit handlers and stream buffers the
            // child inherited from its parent.
            _exit(127);
        }
        if (pid > 0)
        {
            int status = 0;
            // A signal can interrupt the wait, which is then repeated.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        }
    }
}

namespace Platform
{
    std::string GetUserDirectory()
    {
        if (const char* home = std::getenv("HOME"))
        {
            return home;
        }

        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when there is no fixed limit; 16384 bytes are used then.
        std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
        passwd entry{};
        passwd* found = nullptr;
        // A missing entry also returns 0, so found has to be checked as well.
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr)
        {
            return found->pw_dir;
        }
        return std::string();
    }

    void ChangeSystemDateTime(const QDateTime& dt)
    {
        ESS_ASSERT_AT(!dt.isNull(), "void Platform::ChangeSystemDateTime(const QDateTime &)", 432);

        const std::string script =
            Utils::ExeName::Instance().ExePath().parent_path().string() + "/" + "ChangeDate.sh";
        boost::system::error_code ec;
        if (!boost::filesystem::exists(script, ec))
        {
            ESS::DoException<ESS::Exception>(
                L"File not exists " + ESS::ToWide(script),
                ESS::CppLocation(__FILE__, "void Platform::ChangeSystemDateTime(const QDateTime &)", 438));
        }
        // 14:07 on the fifth of March gives "03051407" followed by the four-digit year; without an
        // AM/PM mark, hh counts 24 hours.
        RunAndWait(script, dt.toString(QStringLiteral("MMddhhmmyyyy")).toStdString());
    }

    void ExecReboot()
    {
        [[maybe_unused]] const int result = std::system("reboot");
    }
}
