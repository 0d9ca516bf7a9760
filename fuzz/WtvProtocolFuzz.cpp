// Fuzzes the reader of the local application's messages with the bytes of a
// WebSocket text frame, as the bridge receives them: UTF-8 decoding, then
// Protocol::ParseMessage with the escape repair installed. Logging is off:
// writing a record per message to the log outputs would be most of the cost.
// The property is that nothing crashes and every refusal is one of the
// reader's exceptions; and that the text of an accepted "send" reaches the
// application on the other side unchanged, as the bridge carries it: as
// UTF-8 over the tunnel (where a lone surrogate becomes U+FFFD), then written
// in a "recv" and read again.

#include "NoStackTrace.h"
#include "OrvaneVdi/Ws2VirtCh/WtvProtocol.h"
#include "Utils/DelayInit.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogRootV2.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
    void Require(bool condition)
    {
        if (!condition) __builtin_trap();
    }

    // One protocol for the run.
    struct Endpoint
    {
        Endpoint()
            : m_node(ZevLogV2::RootNode(), "Fuzz"),
              m_proto(m_node, [this](const std::wstring& text) { m_sent = text; })
        {
            ZevLogV2::RootNode().SetLevel(0, true);
        }

        ZevLogV2::Log m_node;
        std::wstring m_sent;
        OrvaneVdi::Ws2VirtCh::Protocol m_proto;
    };

    Endpoint* g_endpoint = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::SkipStackTraces();
    Utils::DelayInitHost::Inst().DoInit();
    g_endpoint = new Endpoint();     // lives for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace OrvaneVdi::Ws2VirtCh;
    const std::wstring text = Utils::Utf8ToWstring(std::string(reinterpret_cast<const char*>(data), size));
    boost::shared_ptr<MsgSend> send;
    try
    {
        send = g_endpoint->m_proto.ParseMessage(text).As<MsgSend>();
    }
    catch (const ESS::Exception&)
    {
        return 0;
    }
    if (!send) return 0;

    const std::wstring carried = Utils::Utf8ToWstring(Utils::WstringToUtf8(send->m_data));
    g_endpoint->m_proto.Send(MsgRecv(send->m_id, carried));
    const MsgRecv back{Utils::JsonNode(g_endpoint->m_sent)};
    Require(back.m_data == carried);
    Require(back.m_idOrig == send->m_id);
    return 0;
}
