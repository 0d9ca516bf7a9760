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

#include <csignal>
#include <cstring>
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

    // Runs in the child, which is forked with every signal blocked: only
    // async-signal-safe calls. The dispositions go back to default before the
    // mask is emptied, so that no signal can run one of the host's handlers in
    // the forked copy of the host. The program starts with an empty signal
    // mask, default dispositions and only stdin, stdout and stderr, so it
    // inherits neither our sockets and files nor a host's blocked SIGTERM.
    [[noreturn]] void ExecInChild(const char* path, char* const* argv, char* const* envp)
    {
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
        const pid_t pid = fork();
        if (pid == 0) ExecInChild(path.c_str(), argv.Pointers(), envp.Pointers());
        pthread_sigmask(SIG_SETMASK, &callersMask, nullptr);
        if (pid < 0) return ProcExecResult{L"Fork failed", nullptr, 0};

        auto child = std::make_shared<ChildProcessState>(pid);
        AddChildToReaper(child, name);
        return ProcExecResult{std::wstring(), boost::make_shared<ProcExec>(child), pid};
    }
}
