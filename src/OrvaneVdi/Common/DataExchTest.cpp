/*
 * Plays the local application inside the process and checks that numbered payloads come back
 * unchanged. Texts from the bridge enter through Send(), which acts on the message type; texts to
 * the bridge leave through m_proto and ProtoSend() as data events. A timer chain through
 * SendNext() advances m_sentCount while OnRecv() advances m_recvCount, and completion needs both.
 */
#include "OrvaneVdi/Common/DataExchTest.h"

#include "ESS/ErrorsSubsystem.h"
#include "Platform/PlatformTime.h"
#include "Utils/JsonNode.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogRootV2.h"
#include "ZevLogV2/ZevLogTagV2.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace OrvaneVdi::Common
{
    namespace
    {
        // Messages 0 to c_lastMessage make one run.
        constexpr std::int32_t c_lastMessage = 11;
        constexpr std::int32_t c_messageCount = c_lastMessage + 1;
    }

    // Adding 1 to the server side's seed keeps two sides created in the same tick from drawing the
    // same delays.
    WsTestTransp::WsTestTransp(ZevLogV2::Log& parent, bool serverSide, const CompletedFn& completedFn)
        : iCore::MsgObject(OwnedByCreator),
          m_log(parent, serverSide ? "WsSrv" : "WsCli"),
          m_serverSide(serverSide),
          m_completedFn(completedFn),
          m_proto(m_log, [this](const std::wstring& text) { ProtoSend(text); }),
          m_random(Platform::GetSystemTickCount() + (serverSide ? 1u : 0u))
    {
        ESS_ASSERT(m_completedFn);
    }

    WsTestTransp::~WsTestTransp() = default;

    // The generator is seeded with i alone, so the sender and the checker build the same text
    // without sharing it. Message 3 has 14 characters plus 2000 to 2255 letters, above the default
    // compression threshold of 1024 bytes; message 4 has 14 characters and stays below it.
    std::wstring WsTestTransp::MakeData(int i)
    {
        std::wstring data = fmt::format(L"{} data payload", i);
        if (i % 3 == 0)
        {
            Utils::Random random(static_cast<unsigned int>(i));
            const unsigned int count = random.Next(256) + 2000;
            for (unsigned int k = 0; k < count; ++k)
            {
                data.push_back(wchar_t(L'A' + random.Next(10)));
            }
        }
        return data;
    }

    void WsTestTransp::Send(std::wstring text)
    {
        const Utils::JsonNode node(text);
        const std::string type = Utils::WstringToUtf8(Ws2VirtCh::Protocol::GetTypeName(node));
        m_log.Add(*ZevLogV2::g_info, "recv msg: {}", type);
        if (type == Ws2VirtCh::MsgRecv::c_typeName)
        {
            OnRecv(Ws2VirtCh::MsgRecv(node));
        }
        else if (type == Ws2VirtCh::MsgTranspState::c_typeName)
        {
            const Ws2VirtCh::MsgTranspState state(node);
            if (state.m_connected && state.m_remoteConnected) m_proto.Send(Ws2VirtCh::MsgRequestInfo());
        }
        else if (type == Ws2VirtCh::MsgResponseInfo::c_typeName)
        {
            if (m_sentCount <= c_lastMessage) StartSendTimer();
        }
    }

    Utils::NotificationHandle WsTestTransp::Subscribe(const Handler& handler)
    {
        return m_events.CreateHandle(handler, nullptr);
    }

    bool WsTestTransp::Connected() const
    {
        return true;
    }

    void WsTestTransp::ProtoSend(const std::wstring& text)
    {
        m_events.NotifyAll(IWsTransp::EvData{text});
    }

    // An echo is matched by its position, not by its id. After a mismatch m_recvCount stays as it
    // is, so the completion function is not reached from here.
    void WsTestTransp::OnRecv(const Ws2VirtCh::MsgRecv& msg)
    {
        m_log.Add(*ZevLogV2::g_info, "data recv #{}", m_recvCount);
        const std::wstring refData = MakeData(m_recvCount);
        if (refData != msg.m_data)
        {
            // What the far side returned ends the test, never the host.
            m_log.Add(*ZevLogV2::g_error, "Test failed: refData == msg.m_data, echo #{} ({} characters, {} expected)",
                      m_recvCount, msg.m_data.size(), refData.size());
            getMsgThread().Break();
            return;
        }
        ++m_recvCount;
        CheckCompleted();
    }

    // Called after each send and each good echo, since either may be the last. An echo that
    // arrives from inside m_proto.Send() comes before m_sentCount is raised; the check in
    // SendNext() then completes the run.
    void WsTestTransp::CheckCompleted()
    {
        if (m_sentCount < c_messageCount || m_recvCount < c_messageCount) return;
        m_log.Add(*ZevLogV2::g_info, "completed");
        m_completedFn(m_serverSide);
    }

    void WsTestTransp::StartSendTimer()
    {
        // Sets one delay of 100 to 300 ms; SendNext() asks for the next one itself.
        PutFunctor([this] { SendNext(); }, int(100 + m_random.Next(201)), false);
    }

    void WsTestTransp::SendNext()
    {
        m_proto.Send(Ws2VirtCh::MsgSend(MakeData(m_sentCount), std::wstring()));
        m_log.Add(*ZevLogV2::g_info, "send #{}", m_sentCount);
        ++m_sentCount;
        CheckCompleted();
        if (m_sentCount <= c_lastMessage) StartSendTimer();
    }

    OneLegTest::OneLegTest(bool serverSide, const ExecFn& fn)
        : iCore::MsgObject(OwnedByThread),
          m_log(ZevLogV2::RootNode(), "Test"),
          m_transp(m_log, serverSide, [this](bool completed) { OnCompleted(completed); })
    {
        ESS_ASSERT(fn);
        // The client may use the transport from inside fn, so the call waits until m_transp is
        // built.
        m_clientObj = fn(m_transp);
    }

    OneLegTest::~OneLegTest()
    {
        m_clientObj.reset();
    }

    void OneLegTest::OnCompleted(bool)
    {
        m_log.Add(*ZevLogV2::g_info, "Completed");
        getMsgThread().Break();
    }
}
