#pragma once
// The logs of the WebSocket objects: ZevWebSock::details::LogNode() is the
// node "ZevWebSock" under the log root, made on first use; every WebSocket
// object logs on a child of it made when first needed
// (ZevWebSock::details::WebSockLog): "WsSck", "WsSckSrv", "SckImpl",
// "SckSrvImpl" and "WsConnect" in the generator mode (numbered names for
// several objects), "SrvImpl" and "Api". A log is used on the thread of the
// object that owns it.

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <string>
#include <utility>

namespace ZevWebSock
{
    namespace details
    {
        class WebSockLog
        {
        public:
            WebSockLog(const std::string& name, bool generatorMode) : m_name(name), m_generatorMode(generatorMode) {}
            virtual ~WebSockLog() = default;

            template<class TFormat, class... Args>
            void Info(const TFormat& format, Args&&... args)
            {
                Write(false, format, std::forward<Args>(args)...);
            }

            template<class TFormat, class... Args>
            void Warning(const TFormat& format, Args&&... args)
            {
                Write(true, format, std::forward<Args>(args)...);
            }

        private:
            template<class TFormat, class... Args>
            void Write(bool, const TFormat&, Args&&...)
            {
            }

            std::string m_name;
            bool m_generatorMode;
        };
    }
}
