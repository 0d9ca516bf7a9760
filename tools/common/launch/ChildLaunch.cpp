#include "ChildLaunch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

extern char** environ;

namespace ChildLaunch
{
    namespace
    {
        std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& added)
        {
            std::vector<std::string> env;
            for (char** e = environ; *e != nullptr; ++e)
            {
                const std::string entry(*e);
                const std::string name = entry.substr(0, entry.find('='));
                bool replaced = false;
                for (const auto& [key, value] : added) replaced = replaced || key == name;
                if (!replaced) env.push_back(entry);
            }
            for (const auto& [key, value] : added) env.push_back(key + "=" + value);
            return env;
        }

        std::vector<char*> Pointers(std::vector<std::string>& texts)
        {
            std::vector<char*> pointers;
            for (std::string& t : texts) pointers.push_back(t.data());
            pointers.push_back(nullptr);
            return pointers;
        }

        // The file to run: a name without a slash is looked up in PATH, as
        // the shell does; what is not found is left as it is, for exec to refuse.
        std::string Executable(const std::string& name)
        {
            const char* path = std::getenv("PATH");
            if (name.find('/') != std::string::npos || path == nullptr) return name;
            const std::string dirs = path;
            for (std::size_t from = 0; from <= dirs.size();)
            {
                const std::size_t end = std::min(dirs.find(':', from), dirs.size());
                const std::string dir = end > from ? dirs.substr(from, end - from) : ".";
                const std::string candidate = dir + "/" + name;
                if (::access(candidate.c_str(), X_OK) == 0) return candidate;
                from = end + 1;
            }
            return name;
        }

        // Between fork and exec: only calls that are safe in the child of a
        // threaded process. On failure, the error number goes to `report`.
        [[noreturn]] void RunInChild(pid_t starter, const int (&standard)[3], const char* file, char* const* argv,
                                     char* const* envp, int report)
        {
            // The starter may have died before the signal was set: then the
            // child was handed to another parent already and must not run.
            if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != starter) ::_exit(127);
            int error = 0;
            for (int fd = 0; fd < 3 && error == 0; ++fd)
            {
                const int from = standard[fd];
                if (from < 0) continue;
                // dup2 onto itself would keep the descriptor's close-on-exec.
                const int rc = from == fd ? ::fcntl(fd, F_SETFD, 0) : ::dup2(from, fd);
                if (rc < 0) error = errno;
            }
            sigset_t none;
            sigemptyset(&none);
            if (error == 0 && ::setpgid(0, 0) == 0 && ::sigprocmask(SIG_SETMASK, &none, nullptr) == 0)
            {
                ::execve(file, argv, envp);
            }
            error = error != 0 ? error : errno;
            (void)!::write(report, &error, sizeof error);
            ::_exit(127);
        }
    }

    pid_t Start(const Plan& plan)
    {
        const std::string& name = plan.argv.at(0);
        std::vector<std::string> args = plan.argv;
        std::vector<std::string> env = Environment(plan.environment);
        const std::string file = Executable(name);
        const std::vector<char*> argv = Pointers(args);
        const std::vector<char*> envp = Pointers(env);

        // Closed by a successful exec: its end of file says the program runs.
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "cannot start " + name);
        const pid_t starter = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) RunInChild(starter, plan.standard, file.c_str(), argv.data(), envp.data(), report[1]);
        const int forkError = errno;
        ::close(report[1]);
        if (pid < 0)
        {
            ::close(report[0]);
            throw std::system_error(forkError, std::generic_category(), "cannot start " + name);
        }
        int error = 0;
        ssize_t n;
        while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR)
        {
        }
        ::close(report[0]);
        if (n == 0) return pid;
        ::waitpid(pid, nullptr, 0);
        throw std::system_error(n == sizeof error ? error : EIO, std::generic_category(), "cannot start " + name);
    }
}
