#pragma once
// OrvaneVdi::Client::CreateJsMediaHandle: one launch of the local media
// application. The handle cleans the media log folder (keeping the newest 10
// ".log" files, at most 20 MB in all), works out the template's four values
// (the application folder on a Dell ThinOS thin client, else empty; the media
// log folder; the WebSocket port; the reconnection interval), starts the
// application through a launcher, and turns the launcher's report that the
// process has gone into one error report to its owner, posted as
// "JsLauncher process has been unexpectedly terminated". A missing executable
// or a failed start reports nothing.
//
// Needs the application set-up (configuration and folders) of the process.
// Made, used and destroyed on the owner's message thread, which also receives
// the error report; destroying the handle stops watching the process but
// leaves it running. One handle serves one launch.

#include "Utils/IBasicInterface.h"
#include "ZevLogV2/ZevLogNodeV2.h"

#include <boost/filesystem/path.hpp>
#include <boost/function.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace OrvaneVdi::Client
{
    struct JsMediaParams
    {
        ZevLogV2::Log& log;                                     // parent of the node "JsMedia"
        std::int32_t port;                                      // the local WebSocket server's port
        boost::function<void(const std::wstring&)> onError;     // may be empty
    };

    std::unique_ptr<Utils::IVirtualDestroy> CreateJsMediaHandle(const JsMediaParams& params);

    // The media log folder: empty when the plug-in logs to no file or
    // m_orvVdiJsMediaLogFolder is empty; otherwise that option joined to the
    // data folder, canonical when the folder exists.
    boost::filesystem::path GetJsLogDir();
}
