#pragma once
// The logs of the WebSocket objects.
//
//  - ZevWebSock::details::LogNode(): the node "ZevWebSock" under the log
//    root (path "R.ZevWebSock"), made on first use and kept for the process.
//  - ZevWebSock::details::WebSockLog: one object's log, a lazily made child
//    of that node ("WsSck", "WsSckSrv", "SckImpl", "SckSrvImpl" and
//    "WsConnect" in the generator mode, numbered per object; "SrvImpl" and
//    "Api" under their own names). The child is made at construction when
//    the node is active at level 16, so numbered names follow the order in
//    which the objects were made; otherwise at the first record the node
//    would write. The child goes with the WebSockLog. Used on the thread of
//    the object that owns it; nothing is formatted when the child would not
//    write the record.

#include "ZevLogV2/ZevLazyLogV2.h"
#include "ZevLogV2/ZevLogNodeV2.h"

#include <string>

namespace ZevWebSock
{
    namespace details
    {
        ZevLogV2::Log& LogNode();

        class WebSockLog : public ZevLogV2::ZevLazyLog
        {
        public:
            WebSockLog(const std::string& name, bool generatorMode);
        };
    }
}
