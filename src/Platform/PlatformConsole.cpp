#include "Platform/PlatformConsole.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace Platform
{
    namespace
    {
        // One byte from descriptor 0, or -1, without ever waiting: another
        // reader of the same input (the host's own thread) may take the byte
        // that was counted before this read comes. A flag set on descriptor 0
        // itself would change the host's reads too, so a pipe or terminal is
        // read through a non-blocking handle of its own on the same input.
        int ReadWaitingByte()
        {
            struct stat input{};
            if (fstat(STDIN_FILENO, &input) != 0)
            {
                return -1;
            }
            unsigned char byte = 0;
            if (S_ISSOCK(input.st_mode))
            {
                return recv(STDIN_FILENO, &byte, 1, MSG_DONTWAIT) == 1 ? byte : -1;
            }
            if (S_ISREG(input.st_mode))
            {
                return read(STDIN_FILENO, &byte, 1) == 1 ? byte : -1;  // a file's read never waits
            }
            const int own = open("/proc/self/fd/0", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (own < 0)
            {
                return -1;
            }
            const ssize_t got = read(own, &byte, 1);
            close(own);
            return got == 1 ? byte : -1;
        }
    }

    int KeyWasPressed()
    {
        static bool initialized = false;
        if (!initialized)
        {
            // On a standard input that is no terminal both calls fail and
            // change nothing; the poll below still works on pipes.
            termios term{};
            if (tcgetattr(STDIN_FILENO, &term) == 0)
            {
                term.c_lflag &= ~tcflag_t(ICANON);
                tcsetattr(STDIN_FILENO, TCSANOW, &term);
            }
            initialized = true;
        }

        // The descriptor itself, never the standard input stream: a thread
        // blocked in a stream read holds the stream's lock for as long as it
        // waits.
        int waiting = 0;
        if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting <= 0)
        {
            return -1;
        }
        return ReadWaitingByte();
    }

    void ClearScreen()
    {
        [[maybe_unused]] const int result = std::system("clear");
    }
}
