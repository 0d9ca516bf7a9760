/*
 * Uses up the process's descriptors by lowering the soft limit and then filling each free number
 * below it; the destructor undoes both.
 */
#include "Support/NoDescriptorsLeft.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace TestSupport
{
    NoDescriptorsLeft::NoDescriptorsLeft()
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        int highest = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        {
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        }
        // With 7 as the highest open descriptor the limit becomes 8, leaving only numbers 0 to 7.
        const rlimit lowered{rlim_t(highest) + 1, m_saved.rlim_max};
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) m_taken.push_back(fd);
    }

    NoDescriptorsLeft::~NoDescriptorsLeft()
    {
        for (int fd : m_taken) close(fd);
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }

    void NoDescriptorsLeft::FreeOne()
    {
        // Needs a descriptor still held: back() on an empty vector is undefined.
        close(m_taken.back());
        m_taken.pop_back();
    }
}
