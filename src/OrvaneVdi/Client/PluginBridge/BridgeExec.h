#pragma once
// OrvaneVdi::Client::CreateClient(ClientParams): starts the media-bridge
// executable next to the plug-in and tells it, on its command line, the TCP
// port or the shared-memory name to use. The executable is not watched
// afterwards.
//
// The returned object belongs to the caller's message thread and is owned by
// the caller; a missing executable (or, when asked, a failed start) breaks
// that message thread.

#include "Utils/IBasicInterface.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZevLogV2
{
    class Log;
}

namespace OrvaneVdi::Client
{
    struct ClientParams
    {
        ZevLogV2::Log& log;                 // parent of the node "Exec"
        std::int32_t port;                  // TCP port for the executable; <= 0: none
        std::string shMemName;              // shared-memory segment; empty: none
        std::wstring exeName;               // relative to the plug-in's folder
        boost::optional<std::string> mode;  // an extra mode text
        bool breakOnLaunchFail;

        // The executable's arguments: "mode<mode>" when a mode is given, then
        // the segment name or else "127.0.0.1:<port>". Fatal
        // "port > 0 || !shMemName.empty()" when neither is given.
        std::vector<std::wstring> Arguments() const;
    };

    std::unique_ptr<Utils::IVirtualDestroy> CreateClient(const ClientParams& params);
}
