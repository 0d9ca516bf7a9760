#pragma once
// The logs of the WebSocket objects.
//
//  - ZevWebSock::details::LogNode(): the node "ZevWebSock" under the log
//    root (path "R.ZevWebSock"), made on first use and kept for the process.
//  - ZevWebSock::details::WebSockLog: one object's log, a child of that node
//    made when the first record is written ("WsSck", "WsSckSrv", "SckImpl",
//    "SckSrvImpl" and "WsConnect" in the generator mode, numbered per
//    object; "SrvImpl" and "Api" under their own names). The child goes with
//    the WebSockLog. Used on the thread of the object that owns it; nothing
//    is formatted when the child would not write the record.

#include "ZevLogV2/ZevLogNodeV2.h"

#include <memory>
#include <string>

namespace ZevWebSock
{
    namespace details
    {
        ZevLogV2::Log& LogNode();

        class WebSockLog
        {
        public:
            WebSockLog(const std::string& name, bool generatorMode) : m_name(name), m_generatorMode(generatorMode) {}
            virtual ~WebSockLog() = default;

            WebSockLog(const WebSockLog&) = delete;
            WebSockLog& operator=(const WebSockLog&) = delete;

            template<class TChar, class... Args>
            void operator()(const ZevLogV2::Tag& tag, const TChar* format, const Args&... args)
            {
                Node().Add(tag, format, args...);
            }

            template<class TChar, class... Args>
            void Info(const TChar* format, const Args&... args)
            {
                (*this)(*ZevLogV2::g_info, format, args...);
            }

            template<class TChar, class... Args>
            void Warning(const TChar* format, const Args&... args)
            {
                (*this)(*ZevLogV2::g_warning, format, args...);
            }

        private:
            ZevLogV2::Log& Node()
            {
                if (!m_node)
                {
                    m_node = std::make_unique<ZevLogV2::Log>(LogNode(), m_name, m_generatorMode);
                }
                return *m_node;
            }

            const std::string m_name;
            const bool m_generatorMode;
            std::unique_ptr<ZevLogV2::Log> m_node;
        };
    }
}
