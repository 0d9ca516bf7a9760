#include "Platform/PlatformConsole.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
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
            std::setbuf(stdin, nullptr);
            initialized = true;
        }

        int waiting = 0;
        if (ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting != 0)
        {
            return std::cin.get();
        }
        return -1;
    }

    void ClearScreen()
    {
        [[maybe_unused]] const int result = std::system("clear");
    }
}
