/*
 * Changes the soft limits and standard input of this process, and reverts such changes in a
 * process that inherited them. ApplySeams notes each old soft limit in a Record before it sets the
 * new one, then puts the Record as text into the environment, which child processes inherit.
 * UndoInheritedSeams parses that text and restores the values. It has to run before ApplySeams in
 * the same process, or it would undo that process's own seams.
 */
#include "ProcessSeams.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

namespace
{
    constexpr const char c_variable[] = "VC_HOST_SEAMS";

    // "as=<soft> core=<soft> stdin=1": the values before the change.
    struct Record
    {
        // Empty means the limit was not touched, which differs from a recorded 0.
        std::optional<rlim_t> as;
        std::optional<rlim_t> core;
        bool keyPipe = false;

        std::string ToText() const
        {
            // With an unlimited address space, a core limit of 0 and a key press, the text is
            // "as=18446744073709551615 core=0 stdin=1".
            std::ostringstream out;
            if (as) out << "as=" << *as << " ";
            if (core) out << "core=" << *core << " ";
            if (keyPipe) out << "stdin=1";
            return out.str();
        }

        static Record FromText(const std::string& text)
        {
            Record record;
            std::istringstream in(text);
            for (std::string item; in >> item;)
            {
                const auto eq = item.find('=');
                // Items without "=" are skipped, and so are unknown keys further down.
                if (eq == std::string::npos) continue;
                const std::string key = item.substr(0, eq);
                const std::string value = item.substr(eq + 1);
                if (key == "as") record.as = std::strtoull(value.c_str(), nullptr, 10);
                else if (key == "core") record.core = std::strtoull(value.c_str(), nullptr, 10);
                else if (key == "stdin") record.keyPipe = value == "1";
            }
            return record;
        }
    };

    bool SetSoftLimit(int resource, rlim_t value, const char* name)
    {
        rlimit limit{};
        if (::getrlimit(resource, &limit) == 0)
        {
            // Only the soft limit changes. The hard one stays as read, so an unprivileged process
            // can raise the soft limit again later.
            limit.rlim_cur = value;
            if (::setrlimit(resource, &limit) == 0) return true;
        }
        std::fprintf(stderr, "vc-host: cannot set the %s limit: %s\n", name, std::strerror(errno));
        return false;
    }

    rlim_t SoftLimit(int resource)
    {
        rlimit limit{};
        ::getrlimit(resource, &limit);
        return limit.rlim_cur;
    }

    // The key arrives on a pipe that replaces the standard input.
    bool PressKeyLater(int afterMs)
    {
        int fds[2];
        // The copy that dup2 makes does not inherit close-on-exec, so a started program gets the
        // pipe as its standard input, while the original descriptors close at exec.
        if (::pipe2(fds, O_CLOEXEC) != 0 || ::dup2(fds[0], STDIN_FILENO) < 0)
        {
            std::perror("vc-host: key pipe");
            return false;
        }
        ::close(fds[0]);
        // Detached, so the caller goes on at once. The write end stays open after the key, so a
        // reader of standard input sees no end of file.
        std::thread([writeEnd = fds[1], afterMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
            [[maybe_unused]] const ssize_t n = ::write(writeEnd, "k", 1);
        }).detach();
        return true;
    }
}

namespace VcHost
{
    void UndoInheritedSeams()
    {
        const char* text = std::getenv(c_variable);
        if (text == nullptr) return;
        const Record record = Record::FromText(text);
        if (record.as) SetSoftLimit(RLIMIT_AS, *record.as, "address-space");
        if (record.core) SetSoftLimit(RLIMIT_CORE, *record.core, "core");
        if (record.keyPipe)
        {
            // The inherited input is the parent's key pipe; reading from it here could take the
            // key meant for the parent.
            const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (null >= 0)
            {
                ::dup2(null, STDIN_FILENO);
                ::close(null);
            }
        }
        ::unsetenv(c_variable);
    }

    bool ApplySeams(const Seams& seams)
    {
        Record record;
        if (seams.asLimitMb)
        {
            // Read before the change, since afterwards the old value is gone.
            record.as = SoftLimit(RLIMIT_AS);
            // A limit of 512 becomes 536870912 bytes.
            if (!SetSoftLimit(RLIMIT_AS, rlim_t(*seams.asLimitMb) * 1024 * 1024, "address-space")) return false;
        }
        if (seams.noCore)
        {
            record.core = SoftLimit(RLIMIT_CORE);
            if (!SetSoftLimit(RLIMIT_CORE, 0, "core")) return false;
        }
        if (seams.keyAfterMs)
        {
            record.keyPipe = true;
            if (!PressKeyLater(*seams.keyAfterMs)) return false;
        }
        const std::string text = record.ToText();
        // Without seams the text is empty and the variable is not set, so a child has nothing to
        // undo.
        if (!text.empty()) ::setenv(c_variable, text.c_str(), 1);
        return true;
    }
}
