#pragma once
// Services of the system the process runs on: the user's home directory, the
// system date, a reboot.
//
// Free functions without shared state; any thread.

#include <string>

class QDateTime;

namespace Platform
{
    // $HOME when set; else the home directory of the real user's passwd
    // entry; else an empty text.
    std::string GetUserDirectory();

    // Runs "ChangeDate.sh" from the program's own folder with the time as
    // "MMddhhmmyyyy" as its one argument and waits for it; its result is not
    // looked at. A null time is fatal; a missing script throws ESS::Exception
    // "File not exists <script>".
    void ChangeSystemDateTime(const QDateTime& dt);

    // Runs the command "reboot".
    void ExecReboot();
}
