/*
 * Takes the bridge's texts in Send, posts an answer for each "recv", and hands the reply to
 * m_proto, whose callback notifies the subscribers held in m_events.
 */
#include "EchoApp.h"

#include "Utils/JsonNode.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogTagV2.h"

namespace DesktopPeer
{
    EchoApp::EchoApp(ZevLogV2::Log& parent)
        : m_log(parent, "EchoApp"),
          m_proto(m_log, [this](const std::wstring& text) { m_events.NotifyAll(IWsTransp::EvData{text}); })
    {
    }

    void EchoApp::Send(std::wstring text)
    {
        // The bridge's own JSON: it parses.
        const Utils::JsonNode node(text);
        // Other message types get no answer.
        if (OrvaneVdi::Ws2VirtCh::Protocol::GetTypeName(node) != L"recv") return;
        const OrvaneVdi::Ws2VirtCh::MsgRecv recv(node);
        // The data is copied into the functor because recv is gone once Send returns.
        PutFunctor([this, data = recv.m_data] { Answer(data); });
    }

    Utils::NotificationHandle EchoApp::Subscribe(const Handler& handler)
    {
        return m_events.CreateHandle(handler);
    }

    void EchoApp::Answer(const std::wstring& data)
    {
        m_proto.Send(OrvaneVdi::Ws2VirtCh::MsgSend(data, std::wstring()));
        ++m_answered;
        m_log.Add(*ZevLogV2::g_info, "answered #{}, {} characters", m_answered, data.size());
    }
}
