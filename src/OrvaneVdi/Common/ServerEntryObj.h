#pragma once
// OrvaneVdi::Common::ServerEntryObj: the start-up and shut-down frame of a
// named entry that runs as a process of its own. The entry constructs one on
// its stack before its work and lets it go when it returns:
//  - construction: the application set-up from the given configuration file
//    beside the executable (bridge module mode, VMware), logging from that
//    configuration (its UDP output included, kept as long as the frame), the
//    abnormal-exit log "last_abnormal_exit.txt" (alive
//    until the process ends), the crash hook, the error handling and a Qt
//    core application object (its event loop never runs);
//  - destruction: logs "~EntryOb()", takes the final WebSocket statistics,
//    then the error handling, the Qt application object and the logging
//    set-up (with its UDP output) go.
// One frame per process: a second construction, even after the first frame
// has gone, is the fatal check "!g_entryInitDone". On the entry's thread.
// Built into the library of the entries that use it (OrvaneVdi/Extras).

#include "Utils/IBasicInterface.h"

#include <memory>
#include <string>

namespace OrvaneVdi::Common
{
    class ServerEntryObj : public Utils::IVirtualDestroy
    {
    public:
        explicit ServerEntryObj(const std::wstring& configName);
        ~ServerEntryObj() override;

    private:
        std::unique_ptr<Utils::IVirtualDestroy> m_logSetup;
        std::unique_ptr<Utils::IVirtualDestroy> m_errorHandling;
        std::unique_ptr<Utils::IVirtualDestroy> m_app;
    };
}
