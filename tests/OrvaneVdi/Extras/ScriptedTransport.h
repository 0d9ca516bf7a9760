#pragma once
// ExtrasTest::ScriptedTransport: a byte transport whose far end is the test.
// Every SendData goes to the test's OnSend (which may answer); the test
// changes the state and delivers data with PostState and PostData, each
// reaching the owner as a message of its own on the transport's thread, as a
// real transport's events do. Header-only.
//
// Made, used and destroyed on one message thread, owned by the one it
// reports to.

#include "MediaBridgeControl/IMbcTransp.h"
#include "iCore/MsgObject.h"

#include <functional>

namespace ExtrasTest
{
    class ScriptedTransport : public iCore::MsgObject, public MediaBridgeControl::IMbcTransp
    {
    public:
        using OnSend = std::function<void(ScriptedTransport&, const Utils::ByteArray&)>;

        ScriptedTransport(MediaBridgeControl::IMbcTranspEvents& events, OnSend onSend)
            : m_events(events), m_onSend(std::move(onSend))
        {
            m_state.state = MediaBridgeControl::TranspState::Disconnected;
        }

        void SendData(const Utils::ByteArray& data) override
        {
            if (m_onSend) m_onSend(*this, data);
        }
        MediaBridgeControl::MbcTranspState GetState() const override { return m_state; }
        void Disconnect(bool) override {}

        void PostState(MediaBridgeControl::TranspState::EnumType state)
        {
            PutFunctor([this, state] {
                m_state.state = state;
                m_events.OnStateChanged();
            });
        }

        // The state changes now; its notice comes with PostState.
        void SetStateOnly(MediaBridgeControl::TranspState::EnumType state) { m_state.state = state; }

        void PostData(const Utils::ByteArray& data)
        {
            PutFunctor([this, data] { m_events.OnRecvData(data); });
        }

    private:
        MediaBridgeControl::IMbcTranspEvents& m_events;
        OnSend m_onSend;
        MediaBridgeControl::MbcTranspState m_state;
    };
}
