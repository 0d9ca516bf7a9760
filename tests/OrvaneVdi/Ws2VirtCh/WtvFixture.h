#pragma once
// Shared by the protocol tests: a Protocol whose sent texts are kept, on a
// captured log root, and the writer's layout built from member lines.

#include "OrvaneVdi/Ws2VirtCh/WtvProtocol.h"
#include "ZevLogV2/LogCapture.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace WtvFixture
{
    // "{", each member on its own line indented by four spaces, commas
    // between them, "}" with no line feed after it.
    inline std::wstring Layout(std::initializer_list<std::wstring> members)
    {
        std::wstring text = L"{\n";
        std::size_t i = 0;
        for (const std::wstring& m : members) text += L"    " + m + (++i < members.size() ? L",\n" : L"\n");
        return text + L"}";
    }

    // The envelope lines of a message written with that type and id.
    inline std::vector<std::wstring> Envelope(const std::wstring& type, long id)
    {
        return {L"\"ver\" : \"1.1\"", L"\"type\" : \"" + type + L"\"", L"\"id\" : " + std::to_wstring(id)};
    }

    class ProtocolFixture
    {
    public:
        ProtocolFixture()
            : m_node(m_log.root.RootNode(), "WsLeg"), m_proto(m_node, [this](const std::wstring& t) { m_sent.push_back(t); })
        {
        }

        LogTest::CapturedRoot m_log;
        ZevLogV2::Log m_node;
        std::vector<std::wstring> m_sent;
        OrvaneVdi::Ws2VirtCh::Protocol m_proto;
    };
}
