// Platform::ExecuteProcess on Linux: fork and execve, with everything the
// child needs prepared before fork, so that the child of a multi-threaded
// process only makes async-signal-safe calls.

#include "Platform/ChildProcessState.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PollingWaitable.h"

#include "ESS/ErrorsSubsystem.h"
#include "Utils/StringUtils.h"

#include <boost/make_shared.hpp>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    using namespace Platform;

    // The end of one child, as the reaper sees it.
    class WaitChild : public PollingWaitable
    {
    public:
        explicit WaitChild(std::shared_ptr<ChildProcessState> child) : m_child(std::move(child)) {}

    private:
        bool EventHappened() override { return m_child->Collected(); }

        const std::shared_ptr<ChildProcessState> m_child;
    };

    class ProcExec : public IProcExec
    {
    public:
        explicit ProcExec(std::shared_ptr<ChildProcessState> child)
            : m_wait(std::make_shared<WaitChild>(child)), m_child(std::move(child))
        {
        }

        ~ProcExec() override
        {
            m_wait->Break();
        }

        // The wait holds the waitable itself: destroying the handle breaks a
        // wait running on another thread, which then wakes in a waitable that
        // still exists.
        bool Wait(const Interval& interval) override
        {
            const std::shared_ptr<IBreakingWaitable> wait = m_wait;
            return wait->Wait(interval);
        }

        std::wstring Kill() override
        {
            m_wait->Break();
            const int error = m_child->Signal(SIGTERM);
            if (error == 0) return std::wstring();
            return fmt::format(L"Cannot kill '{}': {}", m_child->Pid(),
                               Utils::LocaleStringToUnicode(std::strerror(error)));
        }

    private:
        const std::shared_ptr<IBreakingWaitable> m_wait;
        const std::shared_ptr<ChildProcessState> m_child;
    };

    // Texts and the null-terminated pointer arrays over them.
    class ExecArgs
    {
    public:
        explicit ExecArgs(std::vector<std::string> texts) : m_texts(std::move(texts))
        {
            for (std::string& text : m_texts) m_pointers.push_back(text.data());
            m_pointers.push_back(nullptr);
        }

        ExecArgs(const ExecArgs&) = delete;
        ExecArgs& operator=(const ExecArgs&) = delete;

        char* const* Pointers() const { return m_pointers.data(); }

    private:
        std::vector<std::string> m_texts;
        std::vector<char*> m_pointers;
    };

    // A descriptor of ours moved above the standard ones (0 to 2), which a
    // host running with one of them closed would otherwise hand out: the
    // child keeps the host's standard descriptors as they are. -1 when it
    // cannot be moved.
    int AboveStandardDescriptors(int fd)
    {
        if (fd > 2) return fd;
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        return moved;
    }

    // Holds the forked child until the parent has opened its process
    // descriptor: a child that could end first might be collected by the
    // host (SIGCHLD ignored) and its pid given to another process before the
    // descriptor is opened. The child reads the pipe until the parent closes
    // its ends. It first closes every other descriptor above the standard
    // ones: the write end of a hold that another thread made at the same
    // time must not keep that thread's child waiting for this one.
    class StartHold
    {
    public:
        StartHold()
        {
            if (pipe2(m_fds, O_CLOEXEC) != 0)
            {
                m_fds[0] = m_fds[1] = -1;
                return;
            }
            for (int& fd : m_fds) fd = AboveStandardDescriptors(fd);
            if (m_fds[0] < 0 || m_fds[1] < 0) Release();
        }

        StartHold(const StartHold&) = delete;
        StartHold& operator=(const StartHold&) = delete;

        ~StartHold() { Release(); }

        // In the child: async-signal-safe.
        void WaitForRelease() const
        {
            if (m_fds[0] < 0) return;
            const unsigned keep = unsigned(m_fds[0]);
            if (keep > 3) close_range(3, keep - 1, 0);
            close_range(keep + 1, ~0U, 0);
            char byte = 0;
            while (read(m_fds[0], &byte, 1) < 0 && errno == EINTR)
            {
            }
        }

        // In the parent.
        void Release()
        {
            for (int& fd : m_fds)
            {
                if (fd >= 0) close(fd);
                fd = -1;
            }
        }

    private:
        int m_fds[2];
    };

    // Runs in the child, which is forked with every signal blocked: only
    // async-signal-safe calls. The dispositions go back to default before the
    // mask is emptied, so that no signal can run one of the host's handlers in
    // the forked copy of the host. The program starts with an empty signal
    // mask, default dispositions and only stdin, stdout and stderr, so it
    // inherits neither our sockets and files nor a host's blocked SIGTERM.
    [[noreturn]] void ExecInChild(const StartHold& hold, const char* path, char* const* argv, char* const* envp)
    {
        hold.WaitForRelease();
        struct sigaction deflt = {};
        deflt.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig)
        {
            if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &deflt, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        close_range(3, ~0U, 0);
        execve(path, argv, envp);
        _exit(1);
    }
}

namespace Platform
{
    ProcExecResult ExecuteProcess(const std::wstring& name, const std::vector<std::wstring>& args,
                                  const QProcessEnvironment env)
    {
        ESS_ASSERT(!name.empty());

        const std::string path = Utils::UnicodeToLocaleString(name);
        std::vector<std::string> argTexts{path};
        for (const std::wstring& arg : args) argTexts.push_back(Utils::UnicodeToLocaleString(arg));
        std::vector<std::string> envTexts;
        for (const QString& entry : env.toStringList()) envTexts.push_back(entry.toUtf8().toStdString());
        const ExecArgs argv(std::move(argTexts));
        const ExecArgs envp(std::move(envTexts));

        sigset_t all;
        sigset_t callersMask;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &callersMask);
        StartHold hold;
        const pid_t pid = fork();
        if (pid == 0) ExecInChild(hold, path.c_str(), argv.Pointers(), envp.Pointers());
        pthread_sigmask(SIG_SETMASK, &callersMask, nullptr);
        if (pid < 0) return ProcExecResult{L"Fork failed", nullptr, 0};
        auto child = std::make_shared<ChildProcessState>(pid);
        hold.Release();

        AddChildToReaper(child, name);
        return ProcExecResult{std::wstring(), boost::make_shared<ProcExec>(child), pid};
    }
}
