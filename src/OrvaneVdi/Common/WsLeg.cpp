/*
 * Carries texts between a WebSocket transport and an owner that works in parsed messages. A
 * received text is parsed and passed on, at once or through the receive queue; an outgoing message
 * is numbered by the protocol, comes back as text and waits in the transmit queue. Both queues and
 * the owner's pause feed one function that tells each side to stop or go on. A Connected state
 * must come before any text, since it creates the protocol that both directions need.
 */
#include "OrvaneVdi/Common/WsLeg.h"

#include "OrvaneVdi/Common/CfgDelay.h"
#include "OrvaneVdi/Common/CfgParams.h"
#include "Platform/PlatformTypeName.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/StringUtils.h"

#include <fmt/xchar.h>

#include <algorithm>
#include <exception>
#include <typeinfo>

namespace OrvaneVdi::Common
{
    std::wstring IWsLegEvents::StateInfo::ToString() const
    {
        std::wstring res = Utils::Utf8ToWstring(state.ToString());
        if (!text.empty()) res += L"('" + text + L"')";
        return res;
    }

    WsLeg::WsLeg(ZevLogV2::Log& parent, IWsLegEvents& events, IWsTransp& transp)
        : m_log(parent, "WsLeg"),
          m_events(events),
          m_transp(transp),
          m_rxDelayMs(CfgDelayMs(m_log, "OrvVdiWsRxDelayMs", g_cfg->m_OrvVdiWsRxDelayMs, 0)),
          m_lastRx(Clock::now())
    {
        m_subscription = m_transp.Subscribe([this](const IWsTransp::Event& event) { OnTranspEv(event); });
        // The transport may have connected before the subscription existed, and no event would
        // tell of it; the check is posted so that the owner is not called from inside this
        // constructor.
        PutFunctor([this] { TranspPoll(); });
    }

    WsLeg::~WsLeg()
    {
        // Nothing accepted for the application stays behind: the waiting
        // texts go now, in order, without their delay and whatever the room
        // (the transport's hard limit takes the road's end).
        m_txQueue.Drain([this](Outgoing out) { m_transp.Send(std::move(out.text)); });
        // Nor does a "send" read from it go unanswered: those waiting for
        // the receive delay, then those the transport still holds.
        std::size_t count = m_rxQueue.Size();
        std::vector<std::int64_t> sendIds;
        m_rxQueue.Drain([&](const Ws2VirtCh::Message& message) {
            if (const auto send = message.As<Ws2VirtCh::MsgSend>()) sendIds.push_back(send->m_id);
        });
        const std::vector<std::wstring> held = m_transp.TakeUnread();
        count += held.size();
        const std::vector<std::int64_t> heldIds = SendIds(held);
        sendIds.insert(sendIds.end(), heldIds.begin(), heldIds.end());
        GiveUp(count, sendIds, m_transp.Connected());
    }

    void WsLeg::TranspPoll()
    {
        m_thread.Assert();
        if (m_transp.Connected()) OnConnectionState(true);
    }

    void WsLeg::OnTranspEv(const IWsTransp::Event& event)
    {
        m_thread.Assert();
        if (const auto* state = std::get_if<IWsTransp::EvState>(&event))
        {
            OnConnectionState(state->connected);
        }
        else if (const auto* data = std::get_if<IWsTransp::EvData>(&event))
        {
            ParseData(data->text);
        }
        else if (const auto* error = std::get_if<IWsTransp::EvError>(&event))
        {
            // The protocol and the waiting texts are left as they are. WsTranspSrv follows a
            // client's error with a state event, so the owner hears Disconnected twice, first with
            // the reason.
            NotifyStateChanged(IWsLegEvents::State::Disconnected, L"WebSocket error: " + error->text);
        }
        else if (std::holds_alternative<IWsTransp::EvSendRoom>(event))
        {
            Flush();
        }
        else if (const auto* unread = std::get_if<IWsTransp::EvUnread>(&event))
        {
            GiveUp(unread->texts.size(), SendIds(unread->texts), unread->connectionUp);
        }
        else
        {
            const std::string name = std::visit(
                [](const auto& e) { return Platform::FormatTypeidName(typeid(e).name()); }, event);
            m_log.Add(*ZevLogV2::g_info, "Unhandled WS transp event: {}", name);
        }
    }

    void WsLeg::OnConnectionState(bool connected)
    {
        if (connected) m_protoErrReported = false;
        NotifyStateChanged(connected ? IWsLegEvents::State::Connected : IWsLegEvents::State::Disconnected,
                           std::wstring());
        // Texts still waiting now go, as the transport's room allows (or,
        // without a client, are dropped by the transport, which logs the ids
        // of the sends answered among them).
        if (!connected) Flush();
    }

    void WsLeg::NotifyStateChanged(IWsLegEvents::State state, const std::wstring& text)
    {
        // The protocol is replaced before the owner is told, so the owner may send from inside its
        // handler. A disconnection keeps the old one, which SendIds and GiveUp still need for
        // texts of the connection that went.
        if (state == IWsLegEvents::State::Connected)
        {
            m_proto.reset();   // its log nodes go before the new protocol makes its own
            m_proto = std::make_unique<Ws2VirtCh::Protocol>(m_log, [this](std::wstring t) { TranspSend(std::move(t)); });
        }
        const IWsLegEvents::StateInfo info{state, text};
        m_log.Add(*ZevLogV2::g_info, L"State changed: {}", info.ToString());
        m_events.WsOnStateChanged(info);
    }

    void WsLeg::ParseData(const std::wstring& text)
    {
        if (!m_proto)
        {
            m_log.Add(*ZevLogV2::g_warning, "proto is empty");
            return;
        }
        boost::optional<Ws2VirtCh::Message> message;
        try
        {
            message = m_proto->ParseMessage(text);
        }
        catch (const std::exception& e)
        {
            const std::wstring info =
                fmt::format(L"Failed to parse msg:\n'{}'\nException: {}", text, Utils::ExceptionInfo(e).ToString());
            m_log.Add(*ZevLogV2::g_warning, info.c_str());
            if (!m_protoErrReported)
            {
                Send(Ws2VirtCh::MsgError(Ws2VirtCh::ErrKind::bad_msg_format, info, boost::none));
                m_protoErrReported = true;
            }
            m_events.WsOnStateChanged({IWsLegEvents::State::ProtoErr, info});
            return;
        }
        RecvMsg(*message, text.size() * sizeof(wchar_t));
    }

    void WsLeg::RecvMsg(const Ws2VirtCh::Message& message, std::size_t heldBytes)
    {
        // Without a delay the receive queue is never used, so the owner's pause then works only
        // through the transport's reading.
        if (m_rxDelayMs < 1)
        {
            m_events.WsOnData(message);
            return;
        }
        m_rxQueue.Push(message, heldBytes);
        UpdateFlow();
        ProcessRxQueue();
    }

    // Several runs can be pending at once, which does no harm because each checks the pause and
    // the time again. With a delay of 200 and the last hand-over at 1000, a message arriving at
    // 1050 waits 150 ms more, and one arriving at 1300 into an empty queue goes at once.
    void WsLeg::ProcessRxQueue()
    {
        m_thread.Assert();
        ESS_ASSERT(m_rxDelayMs > 0);
        if (m_ownerPaused) return;
        // One message a turn: the next one's delay starts with this one.
        const auto due = [this](const Ws2VirtCh::Message&) {
            return !m_ownerPaused && BridgeClock::MsSince(m_lastRx) >= m_rxDelayMs;
        };
        m_rxQueue.PopWhile(due, [this](const Ws2VirtCh::Message& message) {
            UpdateFlow();
            m_events.WsOnData(message);
            // Taken after the owner returns, so its handling time does not shorten the gap; the
            // next message is then not yet due, which ends the loop.
            m_lastRx = Clock::now();
        });
        if (m_rxQueue.Empty()) return;
        const long long wait = std::max(m_rxDelayMs - BridgeClock::MsSince(m_lastRx), 1LL);
        PutFunctor([this] { ProcessRxQueue(); }, int(wait), false);
    }

    // Reads the texts with the current protocol; without one no ids come back and GiveUp logs the
    // bare count. A text that cannot be parsed is skipped here but still counted by the caller.
    std::vector<std::int64_t> WsLeg::SendIds(const std::vector<std::wstring>& texts) const
    {
        std::vector<std::int64_t> ids;
        if (!m_proto) return ids;
        for (const std::wstring& text : texts)
        {
            try
            {
                if (const auto send = m_proto->ParseMessage(text).As<Ws2VirtCh::MsgSend>()) ids.push_back(send->m_id);
            }
            catch (const std::exception&)
            {
                // Not a readable message: nothing to answer.
            }
        }
        return ids;
    }

    void WsLeg::GiveUp(std::size_t count, const std::vector<std::int64_t>& sendIds, bool answerable)
    {
        if (count == 0) return;
        const std::string ids = fmt::format("{}", fmt::join(sendIds, ", "));
        if (!answerable || !m_proto)
        {
            m_log.Add(*ZevLogV2::g_warning, "Messages left unread: {}, sends among them lost unanswered: {}", count,
                      ids);
            return;
        }
        // The answers pass through Send and the protocol to TranspSend, where this flag makes them
        // skip the queue and the configured delay; it is lowered again so that later texts keep
        // their order.
        m_sendStraight = true;
        for (const std::int64_t id : sendIds) AnswerSendFailed(id);
        m_sendStraight = false;
        m_log.Add(*ZevLogV2::g_warning,
                  "Messages left unread: {}, sends among them refused with an error for the application: {}", count,
                  ids);
    }

    void WsLeg::AnswerSendFailed(std::int64_t id)
    {
        m_thread.Assert();
        Send(Ws2VirtCh::MsgError(Ws2VirtCh::ErrKind::bad_state_for_send, L"bad state for send", id));
    }

    void WsLeg::TranspSend(std::wstring text)
    {
        if (m_sendStraight)
        {
            m_transp.Send(std::move(text));
            return;
        }
        // Read again for each text, unlike the receive delay, which is fixed at construction. A
        // shorter delay does not let a text overtake: with the first due at 500 and the second at
        // 100, the second still waits behind it until 500.
        const int delayMs = CfgDelayMs(m_log, "OrvVdiWsTxDelayMs", g_cfg->m_orvVdiWsTxDelayMs, 0);
        const std::size_t bytes = text.size() * sizeof(wchar_t);
        m_txQueue.Push({std::move(text), Clock::now() + std::chrono::milliseconds(std::max(delayMs, 0))}, bytes);
        Flush();
    }

    void WsLeg::Flush()
    {
        m_thread.Assert();
        m_txQueue.PopWhile([this](const Outgoing& out) { return out.due <= Clock::now() && m_transp.HasSendRoom(); },
                           [this](Outgoing out) { m_transp.Send(std::move(out.text)); });
        // The first text not yet due: one posted flush, when it is.
        if (!m_txQueue.Empty() && !m_flushPosted)
        {
            // Rounded up so that the flush is not asked for before the text is due: 2.3 ms becomes
            // 3. A first text already due lacks only the transport's room, so nothing is posted
            // and EvSendRoom brings the next flush.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_txQueue.Front().due - Clock::now());
            if (wait.count() > 0)
            {
                m_flushPosted = true;
                PutFunctor(
                    [this] {
                        // Cleared before the flush, so that the flush can post another for a text
                        // due later.
                        m_flushPosted = false;
                        Flush();
                    },
                    int(wait.count()), false);
            }
        }
        UpdateFlow();
    }

    // Without a receive delay the queue stays empty, so resuming never posts ProcessRxQueue, which
    // asserts a positive delay.
    void WsLeg::PauseRecv(bool paused)
    {
        m_thread.Assert();
        if (m_ownerPaused == paused) return;
        m_ownerPaused = paused;
        UpdateFlow();
        // Held messages go on from a message of their own, never inside the
        // owner's call.
        if (!paused && !m_rxQueue.Empty()) PutFunctor([this] { ProcessRxQueue(); });
    }

    // HoldChange yields a value only when the answer differs from the last one told, so repeated
    // calls tell nobody twice. Call this after any change to a queue or to m_ownerPaused, or the
    // other side keeps acting on the old answer.
    void WsLeg::UpdateFlow()
    {
        // The transport first, then the owner; the transmit queue's lack of
        // room stops the reading too, and its backlog counts the transport's
        // lack of room only while a text waits.
        if (const std::optional<bool> pause = m_rxQueue.HoldChange(m_ownerPaused || !m_txQueue.HasRoom()))
        {
            m_transp.PauseRecv(*pause);
        }
        if (const std::optional<bool> backlog = m_txQueue.HoldChange(!m_txQueue.Empty() && !m_transp.HasSendRoom()))
        {
            m_events.WsOnBacklog(*backlog);
        }
    }
}
