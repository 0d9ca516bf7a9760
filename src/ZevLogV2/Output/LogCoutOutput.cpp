/*
 * Empties the buffered streams before writing to the descriptor, so text printed earlier stays
 * ahead of this one.
 */
#include "ZevLogV2/Output/LogCoutOutput.h"

#include "Utils/StringUtils.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace ZevLogV2
{
    void LogCoutOutput::Write(const std::wstring& text)
    {
        std::cout.flush();
        std::wcout.flush();
        std::fflush(stdout);
        const std::string bytes = Utils::WstringToUtf8(text) + "\n";
        std::size_t done = 0;
        // One call may take only part: if 4 of 10 bytes went out, the next starts at offset 4.
        while (done < bytes.size())
        {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += std::size_t(n);
        }
    }
}
