#pragma once
// OrvaneVdi::Common::IWsLegEvents: what the WebSocket leg reports to its
// owner (the bridge manager), on the owner's message thread: the state of
// the local application's connection, every message it sent, and whether
// texts for it pile up (a backlog: the owner should stop taking more from
// the other side until it ends).

#include "OrvaneVdi/Ws2VirtCh/WtvMsgs.h"
#include "Utils/IBasicInterface.h"
#include "ZevMeta/ZevMetaEnum.h"

#include <string>

namespace OrvaneVdi::Common
{
    class IWsLegEvents : public Utils::IBasicInterface
    {
    public:
        class State : public Utils::ComparableT<State>, public ZevMeta::SmartEnum
        {
        public:
            enum EnumType
            {
                Connected = 0,      // the application is connected; a new protocol serves it
                Disconnected = 1,   // the connection is gone, or the transport reported an error
                ProtoErr = 2,       // a received text was not a readable message
            };

            static const ZevMeta::EnumRawInfo& RawInfo()
            {
                static constexpr const char* g_names[] = {"Connected", "Disconnected", "ProtoErr"};
                static constexpr ZevMeta::EnumValueInt g_values[] = {0, 1, 2};
                static constexpr ZevMeta::EnumRawInfo g_info{g_names, g_values, 3};
                return g_info;
            }

            ZEV_SMART_ENUM(State)
        };

        struct StateInfo
        {
            State state;
            std::wstring text;

            // The state's name, then "('<text>')" when the text is not empty.
            std::wstring ToString() const;
        };

        virtual void WsOnStateChanged(const StateInfo& info) = 0;
        virtual void WsOnData(const Ws2VirtCh::Message& message) = 0;
        virtual void WsOnBacklog(bool backlog) = 0;
    };
}
