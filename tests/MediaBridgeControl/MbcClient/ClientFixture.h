#pragma once
// Shared by the control client's tests:
//  - OwnThread: a strict message thread of the test's own, on which the
//    client is made, used and destroyed;
//  - Controller: the other end of the protocol, as a controller speaks it
//    (sends RequestList packets with the request mark, reads RespList
//    packets), recording every response it decodes;
//  - ScriptedTransp: a byte transport whose state the test sets and whose
//    writes it reads, optionally reporting a loss from inside a write;
//  - a captured log tree with errors, warnings, info and the User level on.

#include "MediaBridgeControl/ControlBytes.h"
#include "MediaBridgeControl/ControlRecorder.h"
#include "MbProtocol/MbProto.h"
#include "MediaBridgeControl/DataTypes/CommandLists.h"
#include "MediaBridgeControl/MbcClient/ClientOver.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/LogCapture.h"
#include "iCore/MsgThreadFn.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ControlTest
{
    class OwnThread
    {
    public:
        OwnThread()
            : m_thread(std::make_unique<iCore::MsgThread>("MbcTest", Platform::Thread::NormalPriority, true,
                                                          iCore::MsgThreadStrict))
        {
        }
        void Run(const std::function<void()>& fn) { iCore::MsgThreadFnBlocked(*m_thread, fn); }
        iCore::MsgThread& Thread() { return *m_thread; }

    private:
        std::unique_ptr<iCore::MsgThread> m_thread;
    };

    // One decoded response: its header and record.
    struct Response
    {
        MbProtocol::PackHeader header;
        std::string cmdType;
        MbProtocol::RecordPtr record;
    };

    class Controller
    {
    public:
        using Proto = MbProtocol::MbProto<1, MediaBridgeControl::RequestList, MediaBridgeControl::RespList>;

        // send: where the controller's packets go.
        Controller(ZevLogV2::Log& log, std::function<void(const Utils::ByteArray&)> send)
            : m_log(log), m_send(std::move(send))
        {
            Restart();
        }

        // A new protocol object: a new connection starts with an empty buffer.
        void Restart()
        {
            m_proto.reset();
            m_proto = std::make_unique<Proto>(false, m_log, m_send, [this](const MbProtocol::Packet& p) {
                responses.push_back({p.Header(), p.CommandType(), p.Data()});
                return true;
            });
        }

        template<class T>
        void Send(const T& request, MbProtocol::ContextId toDispatch = 0, MbProtocol::ContextId toReply = 0)
        {
            m_proto->Send(toDispatch, toReply, request);
        }
        void Read(const Utils::ByteArray& bytes) { m_proto->PutData(bytes); }

        std::vector<Response> responses;

    private:
        ZevLogV2::Log& m_log;
        const std::function<void(const Utils::ByteArray&)> m_send;
        std::unique_ptr<Proto> m_proto;
    };

    class ScriptedTransp : public MediaBridgeControl::IMbcTransp
    {
    public:
        explicit ScriptedTransp(MediaBridgeControl::IMbcTranspEvents& events) : m_events(events) {}

        void SendData(const Utils::ByteArray& data) override
        {
            sent.push_back(data);
            if (lossOnSend) SetState(MediaBridgeControl::TranspState::Disconnected);
        }
        MediaBridgeControl::MbcTranspState GetState() const override { return state; }
        void Disconnect(bool restart) override { disconnects.push_back(restart); }

        // Changes the state and tells the owner, as a transport does.
        void SetState(MediaBridgeControl::TranspState s)
        {
            state.state = s;
            m_events.OnStateChanged();
        }
        void Deliver(const Utils::ByteArray& bytes) { m_events.OnRecvData(bytes); }

        MediaBridgeControl::MbcTranspState state{MediaBridgeControl::TranspState::Disconnected, L"", L""};
        std::vector<Utils::ByteArray> sent;
        std::vector<bool> disconnects;
        bool lossOnSend = false;

    private:
        MediaBridgeControl::IMbcTranspEvents& m_events;
    };

    class CapturedLog
    {
    public:
        CapturedLog() : node(capture.root.RootNode(), "Host", false, ZevLogV2::ChildrenDetach::Forbid)
        {
            const ZevLogV2::LogLevelMask mask = ZevLogV2::LevelToMask(2) | ZevLogV2::LevelToMask(5) |
                                                ZevLogV2::LevelToMask(7) | ZevLogV2::LevelToMask(16);
            capture.root.RootNode().SetLevel(mask, true);
            capture.Reset();
        }

        // Lines "<path>|<tag>|<text>" that contain part; on the writing thread.
        std::vector<std::string> With(const std::string& part) const
        {
            std::vector<std::string> res;
            for (const std::string& l : capture.Lines())
            {
                if (l.find(part) != std::string::npos) res.push_back(l);
            }
            return res;
        }

        LogTest::CapturedRoot capture;
        ZevLogV2::Log node;
    };
}
