#include "Utils/NewFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace
{
    // Narrowed by the process's file-creation mask, as for any new file.
    constexpr mode_t c_fileMode = 0666;

    enum class Outcome
    {
        Opened,
        NameTaken,
        Failed,
    };

    int Open(const std::string& path, int flags)
    {
        int fd = -1;
        do
        {
            fd = ::open(path.c_str(), flags | O_CLOEXEC, c_fileMode);
        } while (fd < 0 && errno == EINTR);
        return fd;
    }

    Outcome TryCreate(const std::string& path, int& fd)
    {
        // O_EXCL fails for any existing name, a link included; O_NOFOLLOW
        // says the same once more.
        fd = Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
        if (fd >= 0) return Outcome::Opened;
        return errno == EEXIST ? Outcome::NameTaken : Outcome::Failed;
    }

    Outcome TryContinue(const std::string& path, int& fd)
    {
        // Without blocking: a pipe planted under the name would otherwise
        // wait for a reader.
        fd = Open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
        {
            // Something is there that cannot be opened this way (a link, a
            // folder, a pipe, another user's file): the next name. Nothing
            // there: the folder itself refuses.
            struct stat st{};
            return ::lstat(path.c_str(), &st) == 0 ? Outcome::NameTaken : Outcome::Failed;
        }
        struct stat st{};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        {
            ::close(fd);
            fd = -1;
            return Outcome::NameTaken;
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        return Outcome::Opened;
    }
}

namespace Utils
{
    OpenedFile OpenNewFile(const CandidateName& candidate, NewFileMode mode)
    {
        for (unsigned i = 0; i < c_maxNameTries; ++i)
        {
            const std::string path = candidate(i);
            int fd = -1;
            const Outcome outcome = mode == NewFileMode::Create ? TryCreate(path, fd) : TryContinue(path, fd);
            if (outcome == Outcome::Opened) return OpenedFile{fd, path};
            if (outcome == Outcome::Failed) break;
        }
        return OpenedFile{};
    }
}
