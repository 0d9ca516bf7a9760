/*
 * Creates the common parent node once, in a thread-safe function static, and attaches each
 * object's lazy log to it by calling LogNode() during construction.
 */
#include "ZevWebSock/details/WebSockLog.h"

#include "ZevLogV2/ZevLogRootV2.h"

namespace ZevWebSock
{
    namespace details
    {
        ZevLogV2::Log& LogNode()
        {
            static ZevLogV2::Log g_node(ZevLogV2::RootNode(), "ZevWebSock", false, ZevLogV2::ChildrenDetach::Allow);
            return g_node;
        }

        WebSockLog::WebSockLog(const std::string& name, bool generatorMode)
            : ZevLazyLog(LogNode(), name, generatorMode, 16)
        {
        }
    }
}
