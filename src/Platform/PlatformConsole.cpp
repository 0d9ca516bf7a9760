#include "Platform/PlatformConsole.h"

#include <cstdlib>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace Platform
{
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
        unsigned char byte = 0;
        return read(STDIN_FILENO, &byte, 1) == 1 ? byte : -1;
    }

    void ClearScreen()
    {
        [[maybe_unused]] const int result = std::system("clear");
    }
}
