#pragma once
// OrvaneVdi::Ws2VirtCh::Protocol: the JSON endpoint of one connection of the
// local media application. ParseMessage turns a received text into a typed
// Message (only "send", "request_exit" and "request_info" are accepted from
// the application); Send writes a message in the protocol's fixed layout and
// hands the text to the send function:
//
//   {
//       "ver" : "1.1",
//       "type" : "transport_state",
//       "id" : 0,
//       "connected" : true,
//       "remote_connected" : false
//   }
//
// (four-space indent, " : " between name and value, no line feed after the
// closing brace). A message written with id -1 takes the next value of the
// protocol's id counter, which starts at 0 with each Protocol object (one
// per connection).
//
// Logging: "recv " / "send " and the compact message on the child node
// "Proto", the compact "data" of a "send" read or a "recv" written on its
// child "Data", both with the tags "Rx"/"Tx" at level User.
//
// Owned by the WebSocket leg and used only on its message thread; the
// counter is a plain integer.

#include "OrvaneVdi/Ws2VirtCh/WtvMsgs.h"
#include "ZevLogV2/ZevLogNodeV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

#include <boost/function.hpp>

#include <cstdint>
#include <set>
#include <string>

namespace OrvaneVdi::Ws2VirtCh
{
    class Protocol
    {
    public:
        // Takes the text over.
        using SendFn = boost::function<void(std::wstring)>;

        static constexpr const wchar_t* c_ver = L"1.1";

        // sendFn must be set (fatal otherwise, "m_sendFn").
        Protocol(ZevLogV2::Log& log, SendFn sendFn);

        Protocol(const Protocol&) = delete;
        Protocol& operator=(const Protocol&) = delete;

        // The message of a received text. Throws on every failure, and never
        // yields a partial message: Utils::JsonNode::Error for text that is
        // not JSON, a missing member or one of the wrong kind; ESS::Exception
        // "Bad version: {}", "Can't find type in factory: {}", or for a text
        // longer than the bridge's message bound.
        Message ParseMessage(const std::wstring& text) const;

        // The factory: the message of the class that "type" names.
        static Message ConstructMsg(const Utils::JsonNode& node);
        static std::wstring GetTypeName(const Utils::JsonNode& node);
        static std::set<std::wstring> CompatVersions();

        // Writes the message and hands its text to the send function.
        template<class T>
        void Send(const T& msg)
        {
            Utils::JsonObject obj;
            AddEnvelope(obj, T::c_typeName, msg.m_id);
            if constexpr (requires { msg.AddTo(obj); }) msg.AddTo(obj);
            Transmit(obj, msg);
        }

    private:
        void AddEnvelope(Utils::JsonObject& obj, const char* typeName, std::int64_t id);
        void Transmit(const Utils::JsonObject& obj, const MsgBase& msg) const;
        void LogReceived(const Utils::JsonNode& node) const;

        ZevLogV2::Log m_logProto;
        ZevLogV2::Log m_logData;
        const SendFn m_sendFn;
        std::int64_t m_idCounter = 0;
        const ZevLogV2::Tag m_tagTx;
        const ZevLogV2::Tag m_tagRx;
    };
}
