/*
 * Prints 32 clock readings, with a 200 ms sleep after each, for a person to judge by eye; clock,
 * sleep and stream are parameters, and the overload without arguments supplies the real ones.
 */
#include "Utils/ArchiveSelfTests.h"

#include "Platform/PlatformTime.h"
#include "Utils/QtDateTime.h"
#include "Utils/UtilsDateTime.h"

#include <iostream>

namespace Utils
{
    void DtCaptureVisualCheck(const std::function<QDateTime()>& now, const std::function<void(int ms)>& sleep,
                              std::ostream& out)
    {
        for (int round = 0; round < 32; ++round)
        {
            // Date and time come from one reading, so midnight cannot fall between them.
            const QtDateTime captured(now());
            out << captured.GetDate().ToString("d.M.yyyy") << " " << captured.GetTime().ToString("H:mm:ss.zzz")
                << std::endl;
            sleep(200);
        }
    }

    void DtCaptureVisualCheck()
    {
        DtCaptureVisualCheck([] { return QDateTime::currentDateTime(); },
                             [](int ms) { Platform::ThreadSleep(static_cast<unsigned>(ms)); }, std::cout);
    }
}
