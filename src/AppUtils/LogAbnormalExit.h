#pragma once
// AppUtils::LogAbnormalExit: in debug mode, writes the text of a fatal exit
// into a file in the executable's folder ("module_last_abnormal_exit.txt" for
// the plug-in), replacing what an earlier run left there. Outside debug mode
// the object is inert.
//
// It acts while it lives: construction registers an exit handler, destruction
// removes it. Make and destroy it on the start-up thread; the handler runs on
// the thread that ends the process, inside Platform::ExitWithMessage.

#include "Utils/Notification.h"

#include <boost/filesystem/path.hpp>

#include <string>

namespace Platform
{
    struct ExitInformation;
}

namespace AppUtils
{
    class LogAbnormalExit
    {
    public:
        // fileName is taken relative to the executable's folder.
        explicit LogAbnormalExit(const std::string& fileName);

        LogAbnormalExit(const LogAbnormalExit&) = delete;
        LogAbnormalExit& operator=(const LogAbnormalExit&) = delete;

        // Writes "d.MM hh:mm:ss: <text>" as the file's only line at the notice
        // of stage 0; nothing leaves it (failures go to Err).
        void Handle(const Platform::ExitInformation& info);

        // "\nLogAbnormalExit: <message>\n" on the standard error stream.
        static void Err(const std::string& message);

    private:
        boost::filesystem::path m_path;
        Utils::NotificationHandle m_exitHandle;
    };
}
